import { cn } from '../lib/cn';
import type { CalendarView } from './calendarModel';

const VIEWS: { view: CalendarView; label: string }[] = [
  { view: 'month', label: '月' },
  { view: 'week', label: '周' },
  { view: 'day', label: '日' },
];

const STEP_LABELS: Record<CalendarView, [string, string]> = {
  month: ['上个月', '下个月'],
  week: ['上一周', '下一周'],
  day: ['前一天', '后一天'],
};

const IMPORTANCE_OPTIONS = [
  { value: '', label: '全部重要度' },
  { value: 'high', label: '高重要度' },
  { value: 'medium', label: '中重要度' },
  { value: 'low', label: '低重要度' },
];

export interface CalendarHeaderProps {
  title: string;
  view: CalendarView;
  searchQuery: string;
  priorityFilter: string | null;
  onStep(direction: 1 | -1): void;
  onToday(): void;
  onView(view: CalendarView): void;
  onSearchChange(query: string): void;
  onPriorityChange(importance: string | null): void;
}

/** Title, navigation, the filters shared with the board and the view switch. */
export function CalendarHeader(props: CalendarHeaderProps) {
  const { title, view, searchQuery, priorityFilter } = props;
  const [previous, next] = STEP_LABELS[view];
  return (
    <header className="calendar__header">
      <div className="calendar__nav">
        <h1 id="calendar-title" className="calendar__title">
          {title}
        </h1>
        <div className="calendar__steps">
          <button type="button" className="calendar__icon-button" aria-label={previous} title={previous} onClick={() => props.onStep(-1)}>
            <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
              <path d="M15 18l-6-6 6-6" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
            </svg>
          </button>
          <button type="button" className="calendar__icon-button" aria-label={next} title={next} onClick={() => props.onStep(1)}>
            <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
              <path d="M9 18l6-6-6-6" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
            </svg>
          </button>
        </div>
        <button type="button" className="calendar__today" onClick={props.onToday}>
          今天
        </button>
      </div>
      <div className="calendar__tools">
        <label className="calendar__search">
          <span aria-hidden="true">🔍</span>
          <input
            type="text"
            placeholder="搜索任务..."
            aria-label="搜索任务"
            value={searchQuery}
            onChange={(event) => props.onSearchChange(event.target.value)}
          />
          {searchQuery && (
            <button type="button" aria-label="清除搜索" onClick={() => props.onSearchChange('')}>
              ✕
            </button>
          )}
        </label>
        <select
          className="calendar__select"
          aria-label="重要度筛选"
          value={priorityFilter ?? ''}
          onChange={(event) => props.onPriorityChange(event.target.value || null)}
        >
          {IMPORTANCE_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
        <div className="calendar__views" role="group" aria-label="视图">
          {VIEWS.map((entry) => (
            <button
              key={entry.view}
              type="button"
              title={`${entry.label}视图`}
              aria-pressed={entry.view === view}
              className={cn('calendar__view', { 'calendar__view--active': entry.view === view })}
              onClick={() => props.onView(entry.view)}
            >
              {entry.label}
            </button>
          ))}
        </div>
      </div>
    </header>
  );
}
