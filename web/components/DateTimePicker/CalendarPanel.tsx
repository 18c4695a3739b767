import { forwardRef } from 'react';
import { cn } from '../../lib/cn';
import { monthCells, sameDay } from './calendarGrid';

const WEEKDAYS = ['日', '一', '二', '三', '四', '五', '六'];
const pad = (n: number) => String(n).padStart(2, '0');

export interface CalendarPanelProps {
  position: { top: number; left: number };
  shownYear: number;
  shownMonth: number;
  selected: Date | null;
  today: Date;
  minuteStep: number;
  onShowMonth(year: number, month: number): void;
  onPickDay(day: Date): void;
  onPickHour(hour: number): void;
  onPickMinute(minute: number): void;
  onClear(): void;
  onToday(): void;
  onConfirm(): void;
}

function minuteChoices(step: number, selected: Date | null): number[] {
  const choices: number[] = [];
  for (let minute = 0; minute < 60; minute += Math.max(1, step)) choices.push(minute);
  const own = selected?.getMinutes();
  if (own !== undefined && !choices.includes(own)) choices.push(own);
  return choices.sort((a, b) => a - b);
}

export const CalendarPanel = forwardRef<HTMLDivElement, CalendarPanelProps>(function CalendarPanel(props, ref) {
  const { position, shownYear, shownMonth, selected, today, minuteStep } = props;
  const previous = () => props.onShowMonth(shownMonth === 0 ? shownYear - 1 : shownYear, (shownMonth + 11) % 12);
  const next = () => props.onShowMonth(shownMonth === 11 ? shownYear + 1 : shownYear, (shownMonth + 1) % 12);
  return (
    <div
      ref={ref}
      className="dt-picker__panel"
      role="dialog"
      aria-label="日期选择"
      style={{ top: position.top, left: position.left }}
    >
      <div className="dt-picker__header">
        <button type="button" className="dt-picker__nav" aria-label="上个月" onClick={previous}>
          ‹
        </button>
        <span className="dt-picker__month">
          {shownYear}年 {shownMonth + 1}月
        </span>
        <button type="button" className="dt-picker__nav" aria-label="下个月" onClick={next}>
          ›
        </button>
      </div>
      <div className="dt-picker__grid">
        {WEEKDAYS.map((day) => (
          <span key={day} className="dt-picker__weekday">
            {day}
          </span>
        ))}
        {monthCells(shownYear, shownMonth).map(({ date, inMonth }) => (
          <button
            key={date.getTime()}
            type="button"
            aria-label={`${date.getFullYear()}年${date.getMonth() + 1}月${date.getDate()}日`}
            aria-pressed={selected ? sameDay(date, selected) : false}
            className={cn('dt-picker__day', {
              'dt-picker__day--outside': !inMonth,
              'dt-picker__day--today': sameDay(date, today),
              'dt-picker__day--selected': selected !== null && sameDay(date, selected),
            })}
            onClick={() => props.onPickDay(date)}
          >
            {date.getDate()}
          </button>
        ))}
      </div>
      <div className="dt-picker__time">
        <span>时间</span>
        <select
          aria-label="小时"
          value={selected ? String(selected.getHours()) : ''}
          onChange={(event) => props.onPickHour(Number(event.target.value))}
        >
          {!selected && <option value="">--</option>}
          {Array.from({ length: 24 }, (_, hour) => (
            <option key={hour} value={hour}>
              {pad(hour)}时
            </option>
          ))}
        </select>
        <select
          aria-label="分钟"
          value={selected ? String(selected.getMinutes()) : ''}
          onChange={(event) => props.onPickMinute(Number(event.target.value))}
        >
          {!selected && <option value="">--</option>}
          {minuteChoices(minuteStep, selected).map((minute) => (
            <option key={minute} value={minute}>
              {pad(minute)}分
            </option>
          ))}
        </select>
      </div>
      <div className="dt-picker__footer">
        <button type="button" onClick={props.onClear}>
          清除
        </button>
        <button type="button" onClick={props.onToday}>
          今天
        </button>
        <button type="button" className="dt-picker__confirm" onClick={props.onConfirm}>
          确定
        </button>
      </div>
    </div>
  );
});
