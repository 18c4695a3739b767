import { addLocalDays, calendarDaysBetween, effectiveEndMs, toDate } from './dates';
import { columnsAt, columnsOfTask, dayBounds, type DayBounds } from './columns';
import { KANBAN_COLUMNS } from './enums';
import { occurrencesOf, virtualInstance } from './recurrence';
import type { ColumnId, Importance, Task } from '../../lib/tasks/types';

// What the board shows in each column, as pure functions of the tasks, the filters and the clock.

/** The board's filters; null, undefined or blank means "no filter". */
export interface TaskFilter {
  listId?: string | null;
  searchQuery?: string | null;
  importance?: Importance | null;
}

export type BoardColumns = Readonly<Record<ColumnId, readonly Task[]>>;

/** Recurring tasks are expanded over today and the next 30 days. */
export const BOARD_WINDOW_DAYS = 30;

export function filterTasks(tasks: readonly Task[], filter: TaskFilter): readonly Task[] {
  const query = filter.searchQuery?.trim().toLowerCase() ?? '';
  const { listId, importance } = filter;
  if (!listId && !query && !importance) return tasks;
  return tasks.filter(
    (t) =>
      (!listId || t.listId === listId) &&
      (!importance || t.importance === importance) &&
      (!query ||
        t.title.toLowerCase().includes(query) ||
        (t.description?.toLowerCase().includes(query) ?? false) ||
        (t.tags?.some((tag) => tag.toLowerCase().includes(query)) ?? false)),
  );
}

function isDone(t: Task): boolean {
  return t.taskState === 'done';
}

function byOpenThenOrder(a: Task, b: Task): number {
  return Number(isDone(a)) - Number(isDone(b)) || a.order - b.order;
}

/** Open items whose end lies before today are overdue: they show in the overdue box, not the column. */
function isOverdue(t: Task, b: DayBounds): boolean {
  if (isDone(t)) return false;
  const end = effectiveEndMs(t);
  return end !== null && end < b.today;
}

type ColumnLists = Record<ColumnId, Task[]>;

function emptyLists(): ColumnLists {
  return { today: [], tomorrow: [], week: [], later: [] };
}

function place(item: Task, columns: readonly ColumnId[], into: ColumnLists): void {
  for (const id of columns) into[id].push(item);
}

function buildColumns(tasks: readonly Task[], filter: TaskFilter, b: DayBounds): BoardColumns {
  const to = addLocalDays(new Date(b.today), BOARD_WINDOW_DAYS).getTime();
  const plain = emptyLists();
  const expanded = emptyLists();
  for (const task of filterTasks(tasks, filter)) {
    const occ = occurrencesOf(task, b.today, to);
    if (!occ) {
      if (!isOverdue(task, b)) place(task, columnsOfTask(task, b), plain);
      continue;
    }
    // Copies are open and dated, so where one goes is known from its times before it is built.
    const { backward, forward, span } = occ;
    const copy = (due: number, suffix: string) => {
      if (due >= b.today) place(virtualInstance(task, suffix, due, span), columnsAt(false, NaN, due - span, due, b), expanded);
    };
    backward.forEach((due, i) => copy(due, `#P${backward.length - i}`));
    if (!isOverdue(task, b)) place(task, columnsOfTask(task, b), expanded);
    forward.forEach((due, i) => copy(due, `#${i + 1}`));
  }
  const columns = emptyLists();
  for (const { id } of KANBAN_COLUMNS) columns[id] = plain[id].concat(expanded[id]).sort(byOpenThenOrder);
  return columns;
}

let last: { tasks: readonly Task[]; key: string; columns: BoardColumns } | null = null;

/**
 * The items of every board column: the filtered tasks with recurring ones expanded (masters and virtual
 * instances, after the plain tasks), overdue open items left out, open before done, then by `order`.
 * The last result is reused while the task array (never mutated in place), the filters and the day are
 * the same, so the four columns of one render cost one pass and keep their identity between renders.
 */
export function boardColumns(tasks: readonly Task[], filter: TaskFilter = {}, now: Date = new Date()): BoardColumns {
  const b = dayBounds(now);
  const key = [b.today, filter.listId ?? '', filter.searchQuery ?? '', filter.importance ?? ''].join('\u0000');
  if (last && last.tasks === tasks && last.key === key) return last.columns;
  const columns = buildColumns(tasks, filter, b);
  last = { tasks, key, columns };
  return columns;
}

/** The items of one board column; see `boardColumns`. */
export function kanbanColumnTasks(
  tasks: readonly Task[], columnId: ColumnId, filter: TaskFilter = {}, now: Date = new Date(),
): readonly Task[] {
  return boardColumns(tasks, filter, now)[columnId];
}

/** The open overdue tasks of one column (no expansion), the least late first. */
export function overdueColumnTasks(
  tasks: readonly Task[], columnId: ColumnId, filter: TaskFilter = {}, now: Date = new Date(),
): Task[] {
  const b = dayBounds(now);
  const today = toDate(now);
  return filterTasks(tasks, filter)
    .flatMap((task) =>
      isOverdue(task, b) && columnsOfTask(task, b).includes(columnId)
        ? [{ task, days: calendarDaysBetween(today, effectiveEndMs(task)!) }]
        : [],
    )
    .sort((x, y) => x.days - y.days)
    .map((x) => x.task);
}

export interface SubtaskCount {
  total: number;
  done: number;
}

/** Per parent id, its subtasks and how many of them are done, over every task given (not one column's). */
export function countSubtasks(tasks: readonly Task[]): Readonly<Record<string, SubtaskCount>> {
  const counts: Record<string, SubtaskCount> = {};
  for (const t of tasks) {
    if (!t.parentId) continue;
    const count = (counts[t.parentId] ??= { total: 0, done: 0 });
    count.total += 1;
    if (isDone(t)) count.done += 1;
  }
  return counts;
}
