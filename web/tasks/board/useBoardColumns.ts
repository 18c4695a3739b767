import { useMemo } from 'react';
import { KANBAN_COLUMNS } from '../model/enums';
import { getBaseId } from '../model/records';
import type { ColumnId, Task } from '../model/types';
import { useTaskStore } from '../taskStore';
import { dayKey, isRecurringItem } from './labels';
import type { DaySets } from './useOccurrenceHistory';

export interface ColumnContent {
  items: readonly Task[];
  overdue: readonly Task[];
}

const inSet = (sets: DaySets, task: Task) => !!task.dueDate && !!sets.get(getBaseId(task.id))?.has(dayKey(task.dueDate));

/** Drops recurring items skipped on their day; the caller decides what else to do. */
export const withoutSkipped = (items: readonly Task[], skipped: DaySets) =>
  items.filter((t) => !(isRecurringItem(t) && inSet(skipped, t)));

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
      const items = withoutSkipped(store.getKanbanColumnTasks(id), skipped).map((t) =>
        t.id.includes('#') && inSet(completed, t) ? { ...t, taskState: 'done' as const } : t,
      );
      result[id] = { items, overdue: store.getOverdueTasksByColumn(id) };
    }
    return result;
  }, [tasks, currentListId, searchQuery, priorityFilter, completed, skipped]);
}
