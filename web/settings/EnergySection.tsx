import { useEffect, useRef, useState } from 'react';
import { Button } from '../components/Button';
import { useAuthStore } from '../lib/account/authStore';
import { aiApi } from '../lib/api/aiApi';
import { cn } from '../lib/cn';
import { CHRONOTYPE_PRESETS, DEFAULT_CHRONOTYPE, presetSlots, type EnergySlot } from './energyPresets';

interface Preferences {
  chronotype?: string | null;
  energySlots?: EnergySlot[] | null;
}

/** "精力时段设置": the user's energy profile for the assistant's day plans. */
export function EnergySection() {
  const [chronotype, setChronotype] = useState(DEFAULT_CHRONOTYPE);
  const [slots, setSlots] = useState<EnergySlot[]>(() => presetSlots(DEFAULT_CHRONOTYPE));
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const savedTimer = useRef(0);
  // On a first start the page may open before the session exists; a call without one would end it.
  const userId = useAuthStore((s) => s.user?.id);

  useEffect(() => () => window.clearTimeout(savedTimer.current), []);

  useEffect(() => {
    if (!userId) return;
    let live = true;
    aiApi
      .getPreferences<Preferences>()
      .then((result) => {
        if (!live || !result?.success || !result.data) return;
        if (result.data.chronotype) setChronotype(result.data.chronotype);
        if (Array.isArray(result.data.energySlots)) setSlots(result.data.energySlots);
      })
      .catch((error) => console.error('[EnergySettings] load preferences failed:', error));
    return () => {
      live = false;
    };
  }, [userId]);

  const save = async () => {
    setSaving(true);
    try {
      await aiApi.updatePreferences(chronotype, slots);
      setSaved(true);
      window.clearTimeout(savedTimer.current);
      savedTimer.current = window.setTimeout(() => setSaved(false), 2000);
    } catch (error) {
      console.error('[EnergySettings] save preferences failed:', error);
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="settings-card" aria-labelledby="settings-energy">
      <h2 id="settings-energy" className="settings-card__title">
        精力时段设置
      </h2>
      <p className="settings-hint">告诉 AI 你一天中精力最好的时段，排程建议会更贴合你的生物钟</p>
      <p className="settings-subtitle">选择你的类型</p>
      <div className="settings-presets">
        {CHRONOTYPE_PRESETS.map((preset) => (
          <button
            key={preset.key}
            type="button"
            aria-pressed={preset.key === chronotype}
            className={cn('settings-preset', { 'settings-preset--active': preset.key === chronotype })}
            onClick={() => {
              setChronotype(preset.key);
              setSlots(presetSlots(preset.key));
            }}
          >
            <span className="settings-preset__label">{preset.label}</span>
            <span className="settings-preset__count">高能 {preset.slots.filter((s) => s.level === 'L4').length} 段</span>
          </button>
        ))}
      </div>
      <p className="settings-subtitle">当前时段分布</p>
      <ul className="settings-slots">
        {slots.map((slot, i) => (
          <li key={i} className="settings-slot">
            <span className="settings-slot__dot" style={{ background: slot.color }} aria-hidden="true" />
            <span className="settings-slot__level">{slot.level}</span>
            <span className="settings-slot__time">
              {slot.start} - {slot.end}
            </span>
          </li>
        ))}
      </ul>
      <div className="settings-actions">
        {saved && <span className="settings-saved">✓ 已保存</span>}
        <Button size="sm" disabled={saving} onClick={() => void save()}>
          {saving ? '保存中...' : '保存设置'}
        </Button>
      </div>
    </section>
  );
}
