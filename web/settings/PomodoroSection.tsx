import { useState } from 'react';
import type { PomodoroSettings } from './types';

const FIELDS = [
  { key: 'focusDuration', label: '专注时长（分钟）', max: 120 },
  { key: 'shortBreakDuration', label: '短休息（分钟）', max: 60 },
  { key: 'longBreakDuration', label: '长休息（分钟）', max: 120 },
] as const;

type Key = (typeof FIELDS)[number]['key'];

/** A typed minute count clamped to 1…max; an empty field counts as 0 and becomes 1. */
export function clampMinutes(text: string, max: number): number {
  const value = Math.floor(Number(text) || 0);
  return Math.min(max, Math.max(1, value));
}

const minutesOf = (settings: PomodoroSettings): Record<Key, string> => ({
  focusDuration: String(Math.floor(settings.focusDuration / 60)),
  shortBreakDuration: String(Math.floor(settings.shortBreakDuration / 60)),
  longBreakDuration: String(Math.floor(settings.longBreakDuration / 60)),
});

/** "番茄钟": the three durations in minutes, applied when any field is left. */
export function PomodoroSection({ settings }: { settings: PomodoroSettings }) {
  const stored = minutesOf(settings);
  const storedKey = `${stored.focusDuration}/${stored.shortBreakDuration}/${stored.longBreakDuration}`;
  const [follows, setFollows] = useState(storedKey);
  const [values, setValues] = useState(stored);

  // The fields follow the store whenever it changes.
  if (follows !== storedKey) {
    setFollows(storedKey);
    setValues(stored);
  }

  const apply = () => {
    const minutes = Object.fromEntries(FIELDS.map((f) => [f.key, clampMinutes(values[f.key], f.max)])) as Record<Key, number>;
    setValues({
      focusDuration: String(minutes.focusDuration),
      shortBreakDuration: String(minutes.shortBreakDuration),
      longBreakDuration: String(minutes.longBreakDuration),
    });
    settings.updateSettings({
      focusDuration: minutes.focusDuration * 60,
      shortBreakDuration: minutes.shortBreakDuration * 60,
      longBreakDuration: minutes.longBreakDuration * 60,
    });
  };

  return (
    <section className="settings-card" aria-labelledby="settings-pomodoro">
      <h2 id="settings-pomodoro" className="settings-card__title">
        番茄钟
      </h2>
      <div className="settings-durations">
        {FIELDS.map((field) => (
          <label key={field.key} className="settings-field">
            <span className="settings-field__label">{field.label}</span>
            <input
              className="settings-input"
              type="number"
              min={1}
              max={field.max}
              value={values[field.key]}
              onChange={(event) => setValues((v) => ({ ...v, [field.key]: event.target.value }))}
              onBlur={apply}
            />
          </label>
        ))}
      </div>
    </section>
  );
}
