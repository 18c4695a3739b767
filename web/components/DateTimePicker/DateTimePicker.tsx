import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { CalendarPanel } from './CalendarPanel';
import { calendarPosition } from './placement';
import { displayText, formatPickerValue, parsePickerValue, valueFromTyped } from './value';
import './DateTimePicker.css';

export interface DateTimePickerProps {
  /** Local "YYYY-MM-DDTHH:mm", or empty for no value. */
  value: string;
  onChange(value: string): void;
  label?: string;
  placeholder?: string;
  minuteStep?: number;
  disabled?: boolean;
  /** When given, a hidden form field of this name carries the value. */
  name?: string;
  id?: string;
}

function monthOf(value: string, fallback: Date): [number, number] {
  const date = parsePickerValue(value) ?? fallback;
  return [date.getFullYear(), date.getMonth()];
}

/** A typed local date-time field with a floating month calendar. */
export function DateTimePicker({
  value,
  onChange,
  label,
  placeholder = '选择日期时间',
  minuteStep = 15,
  disabled = false,
  name,
  id,
}: DateTimePickerProps) {
  const generatedId = useId();
  const inputId = id ?? generatedId;
  const [today] = useState(() => new Date());
  const [open, setOpen] = useState(false);
  const [text, setText] = useState(() => displayText(value));
  const [shown, setShown] = useState(() => monthOf(value, today));
  const [position, setPosition] = useState({ top: 0, left: 0 });
  const [seenValue, setSeenValue] = useState(value);
  const fieldRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);

  // The field text and the shown month follow every new value.
  if (value !== seenValue) {
    setSeenValue(value);
    setText(displayText(value));
    const [year, month] = monthOf(value, today);
    const previous = parsePickerValue(seenValue);
    if (parsePickerValue(value) && (previous?.getFullYear() !== year || previous?.getMonth() !== month)) {
      setShown([year, month]);
    }
  }

  const selected = parsePickerValue(value);

  const place = useCallback(() => {
    const field = fieldRef.current;
    if (!field) return;
    setPosition(calendarPosition(field.getBoundingClientRect(), window.innerWidth, window.innerHeight));
  }, []);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (fieldRef.current?.contains(target) || panelRef.current?.contains(target)) return;
      setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      // Claimed, so the dialog around the picker stays open.
      if (event.key !== 'Escape') return;
      event.preventDefault();
      setOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    document.addEventListener('keydown', onKey);
    document.addEventListener('scroll', place, true);
    window.addEventListener('resize', place);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('scroll', place, true);
      window.removeEventListener('resize', place);
    };
  }, [open, place]);

  const applyText = () => {
    const next = valueFromTyped(text);
    if (next === null) setText(displayText(value));
    else if (next !== value) onChange(next);
    else setText(displayText(value));
  };

  const toggle = () => {
    if (!open) place();
    setOpen(!open);
  };

  // Day, hour and minute choices start from the value, else from now.
  const base = () => selected ?? new Date();
  const pickDay = (day: Date) => {
    const time = selected ?? new Date();
    const minute = selected ? selected.getMinutes() : 0;
    onChange(formatPickerValue(new Date(day.getFullYear(), day.getMonth(), day.getDate(), time.getHours(), minute)));
  };
  const pickHour = (hour: number) => {
    const day = base();
    const minute = selected ? selected.getMinutes() : 0;
    onChange(formatPickerValue(new Date(day.getFullYear(), day.getMonth(), day.getDate(), hour, minute)));
  };
  const pickMinute = (minute: number) => {
    const day = base();
    onChange(formatPickerValue(new Date(day.getFullYear(), day.getMonth(), day.getDate(), day.getHours(), minute)));
  };
  const pickToday = () => {
    const now = new Date();
    const hour = selected ? selected.getHours() : now.getHours();
    const step = Math.max(1, minuteStep);
    const minute = selected ? selected.getMinutes() : Math.floor(now.getMinutes() / step) * step;
    onChange(formatPickerValue(new Date(now.getFullYear(), now.getMonth(), now.getDate(), hour, minute)));
    setShown([now.getFullYear(), now.getMonth()]);
  };

  return (
    <div className="dt-picker">
      {label && (
        <label className="dt-picker__label" htmlFor={inputId}>
          {label}
        </label>
      )}
      <div className="dt-picker__field" ref={fieldRef}>
        <input
          id={inputId}
          className="dt-picker__input"
          value={text}
          placeholder={placeholder}
          disabled={disabled}
          onChange={(event) => setText(event.target.value)}
          onBlur={applyText}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              event.currentTarget.blur();
            }
          }}
        />
        <button type="button" className="dt-picker__toggle" aria-label="打开日期选择器" disabled={disabled} onClick={toggle}>
          <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
            <rect x="2" y="3" width="12" height="11" rx="2" fill="none" stroke="currentColor" strokeWidth="1.4" />
            <path d="M2 6.5h12M5.5 1.5v3M10.5 1.5v3" stroke="currentColor" strokeWidth="1.4" />
          </svg>
        </button>
        {name && <input type="hidden" name={name} value={value} />}
      </div>
      {open &&
        createPortal(
          <CalendarPanel
            ref={panelRef}
            position={position}
            shownYear={shown[0]}
            shownMonth={shown[1]}
            selected={selected}
            today={today}
            minuteStep={minuteStep}
            onShowMonth={(year, month) => setShown([year, month])}
            onPickDay={pickDay}
            onPickHour={pickHour}
            onPickMinute={pickMinute}
            onClear={() => onChange('')}
            onToday={pickToday}
            onConfirm={() => setOpen(false)}
          />,
          document.body,
        )}
    </div>
  );
}
