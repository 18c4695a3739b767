import { useMemo } from 'react';
import { useInstanceHistory } from '../../lib/recurringInstances';
import type { Task } from '../../lib/tasks/types';

export type { DaySets } from '../../lib/recurringInstances';

/** The completed and skipped occurrence days of every recurring task, from the service's history. */
export function useOccurrenceHistory(tasks: readonly Task[]) {
  const key = useMemo(
    () =>
      tasks
        .filter((t) => t.recurrenceRule)
        .map((t) => t.id)
        .sort()
        .join(','),
    [tasks],
  );
  // After the board's first frame: fifty requests must not hold it up.
  return useInstanceHistory(key, { logPrefix: '[KanbanPage]', afterFirstFrame: true });
}
