import { useMemo } from 'react';
import { boardView, keepIfSame } from '../model/board';
import { KANBAN_COLUMNS } from '../model/enums';
import { getBaseId, getOccurrenceDate } from '../../lib/tasks/records';
import type { ColumnId, Task } from '../../lib/tasks/types';
import { useTaskStore } from '../taskStore';
import { OVERDUE_SHOWN } from './BoardColumn';
import { dayKey, isRecurringItem } from './labels';
import type { DaySets } from './useOccurrenceHistory';

export interface ColumnContent {
  items: readonly Task[];
  overdue: readonly Task[];
  /** The first `OVERDUE_SHOWN` of `overdue`. */
  overdueShown: readonly Task[];
}

// Items are kept records or virtual instances kept for the day, so what is worked out for one
// holds for as long as it lives.
const occurrenceDays = new WeakMap<Task, string | null>();
const doneCopies = new WeakMap<Task, Task>();
const firstOverdue = new WeakMap<readonly Task[], readonly Task[]>();
const lastItems = new Map<ColumnId, readonly Task[]>();

function occurrenceDay(task: Task): string | null {
  let day = occurrenceDays.get(task);
  if (day === undefined) {
    const date = getOccurrenceDate(task);
    day = date ? dayKey(date) : null;
    occurrenceDays.set(task, day);
  }
  return day;
}

/** Whether the item's occurrence day is in its base task's set; history records carry the same occurrence date. */
export function occursIn(sets: DaySets, task: Task): boolean {
  const days = sets.get(getBaseId(task.id));
  if (!days) return false;
  const day = occurrenceDay(task);
  return day !== null && days.has(day);
}

/** Drops recurring items skipped on their day; the caller decides what else to do. */
export const withoutSkipped = (items: readonly Task[], skipped: DaySets) =>
  skipped.size === 0 ? items : items.filter((t) => !(isRecurringItem(t) && occursIn(skipped, t)));

function doneCopy(task: Task): Task {
  let copy = doneCopies.get(task);
  if (!copy) {
    copy = { ...task, taskState: 'done' };
    doneCopies.set(task, copy);
  }
  return copy;
}

function withHistory(column: ColumnId, items: readonly Task[], completed: DaySets, skipped: DaySets): readonly Task[] {
  if (completed.size === 0 && skipped.size === 0) return items;
  // The master is its own first occurrence: it is done on a completed day like any copy.
  const shown = withoutSkipped(items, skipped).map((t) => (isRecurringItem(t) && occursIn(completed, t) ? doneCopy(t) : t));
  const kept = keepIfSame(lastItems.get(column), shown);
  lastItems.set(column, kept);
  return kept;
}

function shownOf(overdue: readonly Task[]): readonly Task[] {
  let shown = firstOverdue.get(overdue);
  if (!shown) {
    shown = overdue.slice(0, OVERDUE_SHOWN);
    firstOverdue.set(overdue, shown);
  }
  return shown;
}

/**
 * Every column's items with the occurrence history applied, and its overdue tasks, as of the day
 * starting at `today`. A column whose content did not change keeps its lists, so it is not drawn again.
 */
export function useBoardColumns(today: number, completed: DaySets, skipped: DaySets): Record<ColumnId, ColumnContent> {
  const tasks = useTaskStore((s) => s.tasks);
  const currentListId = useTaskStore((s) => s.currentListId);
  const searchQuery = useTaskStore((s) => s.searchQuery);
  const priorityFilter = useTaskStore((s) => s.priorityFilter);
  return useMemo(() => {
    const view = boardView(tasks, { listId: currentListId, searchQuery, importance: priorityFilter }, new Date(today));
    const result = {} as Record<ColumnId, ColumnContent>;
    for (const { id } of KANBAN_COLUMNS) {
      const overdue = view.overdue[id];
      result[id] = { items: withHistory(id, view.columns[id], completed, skipped), overdue, overdueShown: shownOf(overdue) };
    }
    return result;
  }, [tasks, currentListId, searchQuery, priorityFilter, today, completed, skipped]);
}
