import { useMemo } from 'react';
import { KANBAN_COLUMNS } from '../model/enums';
import { getBaseId, getOccurrenceDate } from '../../lib/tasks/records';
import type { ColumnId, Task } from '../../lib/tasks/types';
import { useTaskStore } from '../taskStore';
import { dayKey, isRecurringItem } from './labels';
import type { DaySets } from './useOccurrenceHistory';

export interface ColumnContent {
  items: readonly Task[];
  overdue: readonly Task[];
}

/** Whether the item's occurrence day is in its base task's set; history records carry the same occurrence date. */
export function occursIn(sets: DaySets, task: Task): boolean {
  const date = getOccurrenceDate(task);
  return !!date && !!sets.get(getBaseId(task.id))?.has(dayKey(date));
}

/** Drops recurring items skipped on their day; the caller decides what else to do. */
export const withoutSkipped = (items: readonly Task[], skipped: DaySets) =>
  items.filter((t) => !(isRecurringItem(t) && occursIn(skipped, t)));

/** Every column's items with the occurrence history applied, and its overdue tasks. */
export function useBoardColumns(completed: DaySets, skipped: DaySets): Record<ColumnId, ColumnContent> {
  const tasks = useTaskStore((s) => s.tasks);
  const currentListId = useTaskStore((s) => s.currentListId);
  const searchQuery = useTaskStore((s) => s.searchQuery);
  const priorityFilter = useTaskStore((s) => s.priorityFilter);
  return useMemo(() => {
    // The dependencies are what the store's selectors read.
    void [tasks, currentListId, searchQuery, priorityFilter];
    const store = useTaskStore.getState();
    const result = {} as Record<ColumnId, ColumnContent>;
    for (const { id } of KANBAN_COLUMNS) {
      // The master is its own first occurrence: it is done on a completed day like any copy.
      const items = withoutSkipped(store.getKanbanColumnTasks(id), skipped).map((t) =>
        isRecurringItem(t) && occursIn(completed, t) ? { ...t, taskState: 'done' as const } : t,
      );
      result[id] = { items, overdue: store.getOverdueTasksByColumn(id) };
    }
    return result;
  }, [tasks, currentListId, searchQuery, priorityFilter, completed, skipped]);
}
