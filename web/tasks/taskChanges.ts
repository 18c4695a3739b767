import { ApiError } from '../lib/api/errors';
import { taskReads } from '../lib/offline/taskWrites';
import type { Task } from '../lib/tasks/types';

// Tasks another window, device or the assistant changed, read one by one and merged into what
// this window shows, without undoing what it changed meanwhile.

/** What the service says now of some tasks: their records, and the ids it no longer has. */
export interface TaskChanges {
  tasks: Task[];
  goneIds: string[];
}

/** The service's answer that the task is not there (deleted, purged, or never this user's). */
export const isGoneError = (error: unknown): boolean => error instanceof ApiError && error.status === 404;

const isTask = (value: unknown, id: string): value is Task =>
  typeof value === 'object' && value !== null && (value as Task).id === id && typeof (value as Task).title === 'string';

/** Reads each task afresh; any failure but "not there" fails the whole read. */
export async function fetchTaskChanges(ids: readonly string[]): Promise<TaskChanges> {
  const answers = await Promise.all(
    ids.map(async (id) => {
      try {
        const task: unknown = await taskReads.task(id);
        if (!isTask(task, id)) throw new Error(`[taskChanges] not a task record for ${id}`);
        return task;
      } catch (error) {
        if (isGoneError(error)) return id;
        throw error;
      }
    }),
  );
  return {
    tasks: answers.filter((answer): answer is Task => typeof answer !== 'string'),
    goneIds: answers.filter((answer): answer is string => typeof answer === 'string'),
  };
}

/**
 * `shown` with the changes taken in. `shownBefore` is what the window showed when the read began:
 * a task it has changed since (edited, deleted, made) keeps the window's version; the next change
 * the service announces brings the rest. Queued changes are applied on top by the caller.
 */
export function mergeTaskChanges(shown: readonly Task[], shownBefore: readonly Task[], changes: TaskChanges): Task[] {
  const fresh = new Map(changes.tasks.map((task) => [task.id, task]));
  const gone = new Set(changes.goneIds);
  const before = new Map<string, Task>();
  for (const task of shownBefore) if (fresh.has(task.id) || gone.has(task.id)) before.set(task.id, task);
  const now = new Map<string, Task>();
  for (const task of shown) if (fresh.has(task.id) || gone.has(task.id)) now.set(task.id, task);
  const leftAlone = (id: string) => now.get(id) === before.get(id);

  const merged: Task[] = [];
  for (const task of shown) {
    const id = task.id;
    if (!leftAlone(id)) merged.push(task);
    else if (fresh.has(id)) merged.push(fresh.get(id)!);
    else if (!gone.has(id)) merged.push(task);
  }
  for (const [id, task] of fresh) if (!now.has(id) && leftAlone(id)) merged.push(task);
  return merged;
}
