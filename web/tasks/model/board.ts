import { addLocalDays, calendarDaysBetween, effectiveEndMs } from './dates';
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

/** What the board shows: every column's items, and its open overdue tasks. */
export interface BoardView {
  columns: BoardColumns;
  /** Per column, the open overdue tasks (recurring ones not expanded), the least late first. */
  overdue: BoardColumns;
}

interface Placed {
  item: Task;
  columns: readonly ColumnId[];
}

/** Where one task goes on the board on one day. */
interface Placement {
  /** A recurring task's items follow the plain tasks in each column. */
  recurring: boolean;
  /** The task itself unless it is overdue and, for a recurring one, its virtual instances from today on, by day. */
  items: readonly Placed[];
  /** An overdue task's columns and whole days late. */
  late: { columns: readonly ColumnId[]; days: number } | null;
}

function placementOf(task: Task, b: DayBounds, windowEnd: number): Placement {
  const columns = columnsOfTask(task, b);
  const overdue = isOverdue(task, b);
  const own: Placed[] = overdue ? [] : [{ item: task, columns }];
  const late = overdue ? { columns, days: calendarDaysBetween(b.today, effectiveEndMs(task)!) } : null;
  const occ = occurrencesOf(task, b.today, windowEnd);
  if (!occ) return { recurring: false, items: own, late };
  // Copies are open and dated, so where one goes is known from its times before it is built.
  const { backward, forward, span } = occ;
  const items: Placed[] = [];
  const copy = (due: number, suffix: string) => {
    if (due >= b.today) items.push({ item: virtualInstance(task, suffix, due, span), columns: columnsAt(false, NaN, due - span, due, b) });
  };
  backward.forEach((due, i) => copy(due, `#P${backward.length - i}`));
  items.push(...own);
  forward.forEach((due, i) => copy(due, `#${i + 1}`));
  return { recurring: true, items, late };
}

// Task records are replaced, never changed in place, so a placement holds for its record for the
// whole day: a change to one task places that one again and keeps every other's virtual instances.
// Only the placements of the last task list are kept, so replaced records do not linger.
let placements = { today: NaN, byTask: new Map<Task, Placement>() };

function placeAll(tasks: readonly Task[], b: DayBounds): Map<Task, Placement> {
  const previous = placements.today === b.today ? placements.byTask : null;
  const windowEnd = addLocalDays(new Date(b.today), BOARD_WINDOW_DAYS).getTime();
  const byTask = new Map<Task, Placement>();
  for (const task of tasks) byTask.set(task, previous?.get(task) ?? placementOf(task, b, windowEnd));
  placements = { today: b.today, byTask };
  return byTask;
}

type ColumnLists<T> = Record<ColumnId, T[]>;

function emptyLists<T>(): ColumnLists<T> {
  return { today: [], tomorrow: [], week: [], later: [] };
}

function buildView(tasks: readonly Task[], filter: TaskFilter, b: DayBounds): BoardView {
  const byTask = placeAll(tasks, b);
  const plain = emptyLists<Task>();
  const expanded = emptyLists<Task>();
  const late = emptyLists<{ task: Task; days: number }>();
  for (const task of filterTasks(tasks, filter)) {
    const placement = byTask.get(task)!;
    const into = placement.recurring ? expanded : plain;
    for (const { item, columns } of placement.items) for (const id of columns) into[id].push(item);
    if (placement.late) for (const id of placement.late.columns) late[id].push({ task, days: placement.late.days });
  }
  const columns = emptyLists<Task>();
  const overdue = emptyLists<Task>();
  for (const { id } of KANBAN_COLUMNS) {
    columns[id] = plain[id].concat(expanded[id]).sort(byOpenThenOrder);
    overdue[id] = late[id].sort((x, y) => x.days - y.days).map((x) => x.task);
  }
  return { columns, overdue };
}

/** `previous` when it holds the same items in the same order, so unchanged lists keep their identity. */
export function keepIfSame<T>(previous: readonly T[] | undefined, next: readonly T[]): readonly T[] {
  if (!previous || previous.length !== next.length) return next;
  for (let i = 0; i < next.length; i++) if (previous[i] !== next[i]) return next;
  return previous;
}

let last: { tasks: readonly Task[]; key: string; view: BoardView } | null = null;

/**
 * The items of every board column: the filtered tasks with recurring ones expanded (masters and virtual
 * instances, after the plain tasks), overdue open items left out, open before done, then by `order`;
 * and every column's overdue tasks. The last result is reused while the task array (never mutated in
 * place), the filters and the day are the same, and a column whose items did not change keeps its
 * list, so a change to one task leaves the other columns as they were.
 */
export function boardView(tasks: readonly Task[], filter: TaskFilter = {}, now: Date = new Date()): BoardView {
  const b = dayBounds(now);
  const key = [b.today, filter.listId ?? '', filter.searchQuery ?? '', filter.importance ?? ''].join('\u0000');
  if (last && last.tasks === tasks && last.key === key) return last.view;
  const built = buildView(tasks, filter, b);
  const before = last?.view;
  const keep = (part: keyof BoardView) =>
    Object.fromEntries(KANBAN_COLUMNS.map(({ id }) => [id, keepIfSame(before?.[part][id], built[part][id])])) as BoardColumns;
  const view = { columns: keep('columns'), overdue: keep('overdue') };
  last = { tasks, key, view };
  return view;
}

/** The items of every board column; see `boardView`. */
export function boardColumns(tasks: readonly Task[], filter: TaskFilter = {}, now: Date = new Date()): BoardColumns {
  return boardView(tasks, filter, now).columns;
}

/** The items of one board column; see `boardView`. */
export function kanbanColumnTasks(
  tasks: readonly Task[], columnId: ColumnId, filter: TaskFilter = {}, now: Date = new Date(),
): readonly Task[] {
  return boardView(tasks, filter, now).columns[columnId];
}

/** The open overdue tasks of one column (no expansion), the least late first. */
export function overdueColumnTasks(
  tasks: readonly Task[], columnId: ColumnId, filter: TaskFilter = {}, now: Date = new Date(),
): Task[] {
  return [...boardView(tasks, filter, now).overdue[columnId]];
}

export interface SubtaskCount {
  total: number;
  done: number;
}

let lastCounts: Readonly<Record<string, SubtaskCount>> = {};

function sameCounts(a: Readonly<Record<string, SubtaskCount>>, b: Readonly<Record<string, SubtaskCount>>): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => b[k] !== undefined && a[k].total === b[k].total && a[k].done === b[k].done);
}

/**
 * Per parent id, its subtasks and how many of them are done, over every task given (not one column's).
 * Equal counts come back as the previous object, so a change elsewhere redraws no column for them.
 */
export function countSubtasks(tasks: readonly Task[]): Readonly<Record<string, SubtaskCount>> {
  const counts: Record<string, SubtaskCount> = {};
  for (const t of tasks) {
    if (!t.parentId) continue;
    const count = (counts[t.parentId] ??= { total: 0, done: 0 });
    count.total += 1;
    if (isDone(t)) count.done += 1;
  }
  if (sameCounts(counts, lastCounts)) return lastCounts;
  lastCounts = counts;
  return counts;
}
