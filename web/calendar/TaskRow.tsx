import { cn } from '../lib/cn';
import type { CalendarTask } from './calendarModel';

export interface TaskRowProps {
  task: CalendarTask;
  color: string;
  recurring: boolean;
  overdue: boolean;
  completed: boolean;
  onClick(): void;
}

/** A task in the day view and the day drawer: a colour bar, "🔄 " for a recurring one, the title. */
export function TaskRow({ task, color, recurring, overdue, completed, onClick }: TaskRowProps) {
  return (
    <li>
      <button
        type="button"
        className={cn('calendar-row', { 'calendar-row--overdue': overdue && !completed, 'calendar-row--done': completed })}
        onClick={(event) => {
          event.stopPropagation();
          onClick();
        }}
      >
        <span className="calendar-row__bar" style={{ background: color }} aria-hidden="true" />
        <span className="calendar-row__title">
          {recurring && '🔄 '}
          {task.title}
        </span>
      </button>
    </li>
  );
}
