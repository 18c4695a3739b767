import { memo } from 'react';
import { lunarDayLabel } from '../lib/chineseDate';
import { cn } from '../lib/cn';
import {
  isCompleted,
  isOverdue,
  isRecurring,
  taskColor,
  weekLanes,
  WEEKDAY_HEADER,
  type CalendarData,
  type CalendarTask,
  type DaySets,
  type WeekBar,
} from './calendarModel';

const SHOWN_PER_DAY = 3;

export interface GridCallbacks {
  onDayClick(day: Date): void;
  onTaskClick(task: CalendarTask): void;
  onMore(day: Date): void;
}

export interface CalendarGridProps extends GridCallbacks {
  data: CalendarData<CalendarTask>;
  /** Month view: the month whose days are not muted. */
  month: number | null;
  completed: DaySets;
  todayStart: number;
}

/** The month and week grids: a weekday header over rows of seven day cells. */
export function CalendarGrid({ data, month, completed, todayStart, ...callbacks }: CalendarGridProps) {
  const weeks: number[] = [];
  for (let i = 0; i < data.days.length; i += 7) weeks.push(i);
  return (
    <div className={cn('calendar-grid', { 'calendar-grid--week': month === null })} role="grid" aria-labelledby="calendar-title">
      <div className="calendar-grid__header" role="row">
        {WEEKDAY_HEADER.map((name) => (
          <div key={name} className="calendar-grid__weekday" role="columnheader">
            {name}
          </div>
        ))}
      </div>
      {weeks.map((weekStart) => {
        const { bars, laneCount } = weekLanes(data, weekStart);
        return (
          <div key={weekStart} className="calendar-grid__week" role="row">
            {data.days.slice(weekStart, weekStart + 7).map((day, i) => (
              <DayCell
                key={day.getTime()}
                day={day}
                column={i}
                muted={month !== null && day.getMonth() !== month}
                isToday={day.getTime() === todayStart}
                bars={bars}
                laneCount={laneCount}
                singles={data.singleByDay[weekStart + i]}
                completed={completed}
                todayStart={todayStart}
                {...callbacks}
              />
            ))}
          </div>
        );
      })}
    </div>
  );
}

interface DayCellProps extends GridCallbacks {
  day: Date;
  column: number;
  muted: boolean;
  isToday: boolean;
  bars: readonly WeekBar<CalendarTask>[];
  laneCount: number;
  singles: readonly CalendarTask[];
  completed: DaySets;
  todayStart: number;
}

const DayCell = memo(function DayCell(props: DayCellProps) {
  const { day, column, muted, isToday, bars, laneCount, singles, completed, todayStart } = props;
  const lanes: (WeekBar<CalendarTask> | null)[] = Array.from({ length: laneCount }, () => null);
  for (const bar of bars) if (bar.from <= column && column <= bar.to) lanes[bar.lane] = bar;
  const label = `${day.getMonth() + 1}月${day.getDate()}日`;
  // No aria-label: the cell is named by its content, so the lunar day and the tasks are heard
  // with the date instead of being replaced by it. Hidden words say what the eye reads from
  // the layout: the month of the bare day number, and that the small count counts tasks.
  return (
    <div
      className={cn('calendar-cell', { 'calendar-cell--muted': muted, 'calendar-cell--today': isToday })}
      role="gridcell"
      data-day={label}
      onClick={() => props.onDayClick(day)}
    >
      <div className="calendar-cell__top">
        <span className="calendar-cell__date" aria-hidden="true">
          {day.getDate()}
        </span>
        <span className="calendar-cell__hidden">{label} </span>
        <span className="calendar-cell__lunar">{lunarDayLabel(day)} </span>
        {singles.length > 0 && (
          <span className="calendar-cell__count">
            {singles.length}
            <span className="calendar-cell__hidden"> 个任务 </span>
          </span>
        )}
      </div>
      {lanes.map((bar, lane) =>
        bar ? (
          <BarPiece key={lane} bar={bar} column={column} todayStart={todayStart} onClick={props.onTaskClick} />
        ) : (
          <div key={lane} className="calendar-bar-spacer" aria-hidden="true" />
        ),
      )}
      <ul className="calendar-cell__tasks">
        {singles.slice(0, SHOWN_PER_DAY).map((task) => {
          const color = taskColor(task, todayStart);
          const done = isCompleted(task, completed);
          const recurring = isRecurring(task);
          return (
            <li key={task.id}>
              <button
                type="button"
                className={cn('calendar-chip', {
                  'calendar-chip--done': done,
                  'calendar-chip--overdue': !done && isOverdue(task, todayStart),
                })}
                style={{ borderLeftColor: color }}
                title={recurring ? '🔄 重复任务' : undefined}
                onClick={(event) => {
                  event.stopPropagation();
                  props.onTaskClick(task);
                }}
              >
                {recurring && '🔄 '}
                {task.title}
              </button>
            </li>
          );
        })}
      </ul>
      {singles.length > SHOWN_PER_DAY && (
        <button
          type="button"
          className="calendar-cell__more"
          onClick={(event) => {
            event.stopPropagation();
            props.onMore(day);
          }}
        >
          +{singles.length - SHOWN_PER_DAY} 更多
        </button>
      )}
    </div>
  );
});

function BarPiece({
  bar,
  column,
  todayStart,
  onClick,
}: {
  bar: WeekBar<CalendarTask>;
  column: number;
  todayStart: number;
  onClick(task: CalendarTask): void;
}) {
  const color = taskColor(bar.task, todayStart);
  const roundLeft = bar.startsHere && column === bar.from;
  const roundRight = bar.endsHere && column === bar.to;
  return (
    <button
      type="button"
      className={cn('calendar-bar', {
        'calendar-bar--start': roundLeft,
        'calendar-bar--end': roundRight,
      })}
      style={{ color, background: `${color}20` }}
      title={bar.task.title}
      data-lane={bar.lane}
      onClick={(event) => {
        event.stopPropagation();
        onClick(bar.task);
      }}
    >
      {column === bar.from ? bar.task.title : ''}
    </button>
  );
}
