import type { Task, TaskList } from '../tasks/types';
import { localList, localTask } from './localRecords';
import type { TaskOperation } from './operations';
import type { QueuedOperation } from './queuedOperation';

// What the user sees while writes wait for the service: the last known tasks and lists with every
// queued operation applied on top. Applying twice changes nothing, so any window can apply the
// shared queue to whatever copy it holds.

export interface TaskSnapshot {
  tasks: Task[];
  lists: TaskList[];
}

// Done tasks sit on the day they were completed, so a completion carries its time.
function patched(task: Task, changes: Partial<Task>, at: string): Task {
  const completedAt =
    changes.taskState === 'done' && !changes.completedAt
      ? { completedAt: task.completedAt ?? at }
      : changes.taskState === 'todo'
        ? { completedAt: null }
        : {};
  return { ...task, ...changes, ...completedAt };
}

/** The snapshot with one operation applied, as of `at` (an ISO time). */
export function applyOperation(snapshot: TaskSnapshot, operation: TaskOperation, at: string): TaskSnapshot {
  const { tasks, lists } = snapshot;
  switch (operation.kind) {
    case 'createTask':
      if (tasks.some((t) => t.id === operation.localId)) return snapshot;
      return { tasks: [...tasks, localTask(operation.body, operation.localId, at)], lists };
    case 'createList':
      if (lists.some((l) => l.id === operation.localId)) return snapshot;
      return { tasks, lists: [...lists, localList(operation.name, operation.color, operation.localId, at)] };
    case 'updateTask':
      return { tasks: tasks.map((t) => (t.id === operation.taskId ? patched(t, operation.changes as Partial<Task>, at) : t)), lists };
    case 'deleteTask':
      return { tasks: tasks.filter((t) => t.id !== operation.taskId), lists };
    case 'deleteList':
      return {
        tasks: tasks.map((t) => (t.listId === operation.listId ? { ...t, listId: null } : t)),
        lists: lists.filter((l) => l.id !== operation.listId),
      };
    default:
      // Reminders, instances, dependencies and the trash are not part of the board's snapshot.
      return snapshot;
  }
}

/** The snapshot as it will be once every queued operation has reached the service, oldest first. */
export function applyQueued(snapshot: TaskSnapshot, queued: readonly QueuedOperation[]): TaskSnapshot {
  return queued.reduce((shown, entry) => applyOperation(shown, entry.operation, new Date(entry.createdAt).toISOString()), snapshot);
}
