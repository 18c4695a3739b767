import { startOfDay } from 'date-fns';
import { useCallback, useMemo, useState, type ReactNode } from 'react';
import { taskWrites } from '../lib/offline/taskWrites';
import type { InstanceDialogProps } from '../lib/recurringInstances';
import { useToday } from '../lib/today';
import { CalendarGrid } from './CalendarGrid';
import { CalendarHeader } from './CalendarHeader';
import {
  buildCalendar,
  dayKey,
  filterTasks,
  getBaseId,
  headerTitle,
  shiftDate,
  visibleDays,
  type CalendarTask,
  type CalendarView,
} from './calendarModel';
import { DayDrawer, DayView } from './DayPanels';
import { useInstanceHistory } from './useInstanceHistory';
import './CalendarPage.css';

/** What the instance dialog of the tasks feature is given. */
export type InstanceDialogRequest<T extends CalendarTask = CalendarTask> = InstanceDialogProps<T>;

/** The task store's part that the calendar uses, handed in by the app layer. */
export interface CalendarPageProps<T extends CalendarTask = CalendarTask> {
  tasks: readonly T[];
  searchQuery: string;
  onSearchChange(query: string): void;
  priorityFilter: string | null;
  onPriorityChange(importance: string | null): void;
  /** The masters and virtual instances of the recurring tasks between two instants. */
  expandRecurring(tasks: readonly T[], from: Date, to: Date): T[];
  /** Opens the task editor in create mode. */
  onCreate(defaultDueDate: string, defaultListId?: string | null): void;
  /** Opens the task editor for a stored task. */
  onEdit(taskId: string): void;
  onDelete(taskId: string): Promise<void>;
  renderInstanceDialog(request: InstanceDialogRequest<T>): ReactNode;
  /** For tests: the page's first date. */
  initialDate?: Date;
}

/** Month, week and day views of the tasks, with lunar day labels. */
export function CalendarPage<T extends CalendarTask>(props: CalendarPageProps<T>) {
  const { tasks, searchQuery, priorityFilter, expandRecurring, onCreate, onEdit, onDelete } = props;
  const [current, setCurrent] = useState(() => props.initialDate ?? new Date());
  const [view, setView] = useState<CalendarView>('month');
  const [drawerDay, setDrawerDay] = useState<Date | null>(null);
  const [instance, setInstance] = useState<T | null>(null);
  const { completed, skipped, markCompleted, markSkipped } = useInstanceHistory(tasks);
  // Moves the today mark and the overdue marks at midnight, with no reload.
  const todayStart = useToday();

  const days = useMemo(() => visibleDays(view, current), [view, current]);
  const filtered = useMemo(() => filterTasks(tasks, searchQuery, priorityFilter), [tasks, searchQuery, priorityFilter]);
  const data = useMemo(() => buildCalendar(filtered, days, expandRecurring, skipped), [filtered, days, expandRecurring, skipped]);

  const openTask = useCallback(
    (task: CalendarTask) => {
      if (task.recurrenceRule != null) setInstance(task as T);
      else onEdit(task.id);
    },
    [onEdit],
  );
  const createOn = useCallback((day: Date) => onCreate(startOfDay(day).toISOString()), [onCreate]);
  const closeDrawer = useCallback(() => setDrawerDay(null), []);

  const dayTasks = (day: Date) => {
    const index = days.findIndex((d) => d.getTime() === startOfDay(day).getTime());
    return index < 0 ? [] : data.byDay[index];
  };

  const skip = (item: T) => {
    const date = item.dueDate ?? item.startDate;
    setInstance(null);
    if (!date) return;
    const baseId = getBaseId(item.id);
    taskWrites.skipInstance(baseId, date).then(
      () => markSkipped(baseId, dayKey(date)),
      (error) => console.error('[CalendarPage] skip instance failed:', error),
    );
  };

  return (
    <section className="calendar" aria-labelledby="calendar-title">
      <CalendarHeader
        title={headerTitle(view, current, days)}
        view={view}
        searchQuery={searchQuery}
        priorityFilter={priorityFilter}
        onStep={(direction) => setCurrent((date) => shiftDate(view, date, direction))}
        onToday={() => setCurrent(new Date())}
        onView={setView}
        onSearchChange={props.onSearchChange}
        onPriorityChange={props.onPriorityChange}
      />
      {view === 'day' ? (
        <DayView
          day={days[0]}
          tasks={data.byDay[0]}
          completed={completed}
          todayStart={todayStart}
          onTaskClick={openTask}
          onCreate={() => onCreate(current.toISOString())}
        />
      ) : (
        <CalendarGrid
          data={data}
          month={view === 'month' ? current.getMonth() : null}
          completed={completed}
          todayStart={todayStart}
          onDayClick={createOn}
          onTaskClick={openTask}
          onMore={setDrawerDay}
        />
      )}
      {drawerDay && (
        <DayDrawer
          day={drawerDay}
          tasks={dayTasks(drawerDay)}
          completed={completed}
          todayStart={todayStart}
          onClose={closeDrawer}
          onTaskClick={(task) => {
            setDrawerDay(null);
            onEdit(getBaseId(task.id));
          }}
          onCreate={() => {
            setDrawerDay(null);
            onCreate(startOfDay(drawerDay).toISOString(), null);
          }}
        />
      )}
      {instance &&
        props.renderInstanceDialog({
          item: instance,
          completed: instance.dueDate != null && (completed.get(getBaseId(instance.id))?.has(dayKey(instance.dueDate)) ?? false),
          overdue: instance.taskState !== 'done' && instance.dueDate != null && Date.parse(instance.dueDate) < todayStart,
          onClose: () => setInstance(null),
          onEditPlan: () => {
            setInstance(null);
            onEdit(getBaseId(instance.id));
          },
          onCompleted: () => {
            if (instance.dueDate) markCompleted(getBaseId(instance.id), dayKey(instance.dueDate));
            setInstance(null);
          },
          onSkip: () => skip(instance),
          onDeletePlan: () => {
            setInstance(null);
            onDelete(getBaseId(instance.id)).catch((error) => console.error('[CalendarPage] delete task failed:', error));
          },
        })}
    </section>
  );
}
