import { useState } from 'react';
import { format } from 'date-fns';
import { DateTimePicker } from '../components/DateTimePicker/DateTimePicker';
import { isoFromPickerValue, pickerValueFromIso } from '../components/DateTimePicker/value';
import type { Importance, TaskDraft } from './aiStore';

const PRESETS = [
  { minutes: 15, label: '15分' },
  { minutes: 30, label: '30分' },
  { minutes: 60, label: '1时' },
  { minutes: 120, label: '2时' },
  { minutes: 180, label: '3时' },
] as const;

const IMPORTANCE: { value: Importance; label: string }[] = [
  { value: 'high', label: '高' },
  { value: 'medium', label: '中' },
  { value: 'low', label: '低' },
];

const MAX_MINUTES = 1440;

type Selection = number | 'custom' | null;

function initialSelection(duration: number | undefined): Selection {
  if (!duration) return null;
  return PRESETS.some((p) => p.minutes === duration) ? duration : 'custom';
}

const plusMinutes = (iso: string, minutes: number) => new Date(new Date(iso).getTime() + minutes * 60_000).toISOString();

/** A proposed task, edited before it is created; every change goes through `onChange`. */
export function DraftCard({ draft, onChange }: { draft: TaskDraft; onChange(patch: Partial<TaskDraft>): void }) {
  const [selection, setSelection] = useState<Selection>(() => initialSelection(draft.duration));
  const allDay = draft.allDay ?? false;

  const choosePreset = (minutes: number) => {
    setSelection(minutes);
    if (draft.startDate && !allDay) onChange({ duration: minutes, dueDate: plusMinutes(draft.startDate, minutes) });
  };

  const typeMinutes = (text: string) => {
    if (text === '') {
      onChange({ duration: undefined });
      return;
    }
    const read = Number.parseInt(text, 10);
    const minutes = Math.min(MAX_MINUTES, Math.max(0, Number.isNaN(read) ? 0 : read));
    if (minutes > 0 && draft.startDate && !allDay) onChange({ duration: minutes, dueDate: plusMinutes(draft.startDate, minutes) });
    else onChange({ duration: minutes, dueDate: undefined });
  };

  return (
    <div className="ai-draft">
      <label className="ai-draft__field">
        <span className="ai-draft__label">任务标题</span>
        <input type="text" value={draft.title} onChange={(e) => onChange({ title: e.target.value })} />
      </label>
      <div className="ai-draft__row">
        <div className="ai-draft__grow">
          <DateTimePicker
            label="开始时间"
            value={pickerValueFromIso(draft.startDate)}
            onChange={(value) => onChange({ startDate: isoFromPickerValue(value) ?? undefined })}
          />
        </div>
        <label className="ai-draft__allday" htmlFor="ai-allDay-web">
          <input id="ai-allDay-web" type="checkbox" checked={allDay} onChange={(e) => onChange({ allDay: e.target.checked })} />
          全天
        </label>
      </div>
      {!allDay && (
        <div className="ai-draft__field">
          <span className="ai-draft__label">时长</span>
          <div className="ai-draft__chips" role="group" aria-label="时长">
            {PRESETS.map((preset) => (
              <button
                key={preset.minutes}
                type="button"
                className={selection === preset.minutes ? 'ai-chip ai-chip--on' : 'ai-chip'}
                aria-pressed={selection === preset.minutes}
                onClick={() => choosePreset(preset.minutes)}
              >
                {preset.label}
              </button>
            ))}
            <button
              type="button"
              className={selection === 'custom' ? 'ai-chip ai-chip--on' : 'ai-chip'}
              aria-pressed={selection === 'custom'}
              onClick={() => {
                setSelection('custom');
                onChange({ duration: undefined, dueDate: undefined });
              }}
            >
              自定义截止
            </button>
          </div>
          {selection === 'custom' && (
            <label className="ai-draft__minutes">
              <input
                type="number"
                min={0}
                max={MAX_MINUTES}
                placeholder="分钟数"
                aria-label="分钟数"
                value={draft.duration ?? ''}
                onChange={(e) => typeMinutes(e.target.value)}
              />
              分钟
            </label>
          )}
        </div>
      )}
      {!allDay && (
        <DateTimePicker
          label="截止时间"
          value={pickerValueFromIso(draft.dueDate)}
          onChange={(value) => onChange({ dueDate: isoFromPickerValue(value) ?? undefined })}
        />
      )}
      <div className="ai-draft__field">
        <span className="ai-draft__label">重要度</span>
        <div className="ai-draft__chips" role="group" aria-label="重要度">
          {IMPORTANCE.map(({ value, label }) => (
            <button
              key={value}
              type="button"
              className={`ai-importance ai-importance--${value}${draft.importance === value ? ' ai-importance--on' : ''}`}
              aria-pressed={draft.importance === value}
              onClick={() => onChange({ importance: value })}
            >
              {label}
            </button>
          ))}
        </div>
      </div>
      {draft.tags?.length > 0 && (
        <div className="ai-draft__chips">
          {draft.tags.map((tag) => (
            <span key={tag} className="ai-tag">
              {tag}
            </span>
          ))}
        </div>
      )}
      {draft.followUpQuestion && <p className="ai-followup">💬 {draft.followUpQuestion}</p>}
    </div>
  );
}

const shortTime = (iso: string | undefined) => (iso ? format(new Date(iso), 'M月d日 HH:mm') : null);

/** A draft that is no longer pending, as text: confirmed ones say so. */
export function DraftSummary({ draft, confirmed }: { draft: TaskDraft; confirmed: boolean }) {
  const importance = IMPORTANCE.find((entry) => entry.value === draft.importance);
  const start = shortTime(draft.startDate);
  const due = draft.allDay ? null : shortTime(draft.dueDate);
  return (
    <div className={confirmed ? 'ai-draft ai-draft--done' : 'ai-draft ai-draft--stale'}>
      <p className="ai-draft__summary-title">
        {confirmed && <span className="ai-draft__confirmed">✓ 已创建</span>}
        {draft.title}
      </p>
      <dl className="ai-draft__facts">
        {start && (
          <div>
            <dt>开始</dt>
            <dd>{draft.allDay ? `${start.split(' ')[0]} 全天` : start}</dd>
          </div>
        )}
        {!draft.allDay && draft.duration ? (
          <div>
            <dt>时长</dt>
            <dd>{draft.duration}分钟</dd>
          </div>
        ) : null}
        {due && (
          <div>
            <dt>截止</dt>
            <dd>{due}</dd>
          </div>
        )}
        {importance && (
          <div>
            <dt>重要度</dt>
            <dd>{importance.label}</dd>
          </div>
        )}
      </dl>
      {draft.tags?.length > 0 && (
        <div className="ai-draft__chips">
          {draft.tags.map((tag) => (
            <span key={tag} className="ai-tag">
              {tag}
            </span>
          ))}
        </div>
      )}
    </div>
  );
}
