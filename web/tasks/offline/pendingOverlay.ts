import type { PendingOperation } from '../desktopStore';
import type { Task, TaskCreationBody, TaskList } from '../model/types';
import { localList, localTask } from './localRecords';

// What the user sees while writes wait for the service: the last known tasks and lists with
// every pending operation applied on top. Applying twice changes nothing, so any window can
// apply the shared queue to whatever copy it holds.

export interface TaskSnapshot {
  tasks: Task[];
  lists: TaskList[];
}

const TASK = /^\/tasks\/([^/]+)$/;
const LIST = /^\/task-lists\/([^/]+)$/;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const createdAtOf = (operation: PendingOperation) => new Date(operation.createdAt).toISOString();

// Done tasks sit on the day they were completed, so a completion carries its time.
function patched(task: Task, changes: Partial<Task>, operation: PendingOperation): Task {
  const completedAt =
    changes.taskState === 'done' && !changes.completedAt
      ? { completedAt: task.completedAt ?? createdAtOf(operation) }
      : changes.taskState === 'todo'
        ? { completedAt: null }
        : {};
  return { ...task, ...changes, ...completedAt };
}

function applyOne(snapshot: TaskSnapshot, operation: PendingOperation): TaskSnapshot {
  const { method, path, body, localId } = operation;
  const { tasks, lists } = snapshot;
  if (method === 'POST' && path === '/tasks' && localId && isObject(body) && typeof body.title === 'string') {
    if (tasks.some((t) => t.id === localId)) return snapshot;
    return { tasks: [...tasks, localTask(body as TaskCreationBody, localId, createdAtOf(operation))], lists };
  }
  if (method === 'POST' && path === '/task-lists' && localId && isObject(body) && typeof body.name === 'string') {
    if (lists.some((l) => l.id === localId)) return snapshot;
    const color = typeof body.color === 'string' ? body.color : undefined;
    return { tasks, lists: [...lists, localList(body.name, color, localId, createdAtOf(operation))] };
  }
  const task = TASK.exec(path)?.[1];
  if (task && method === 'PATCH' && isObject(body)) {
    return { tasks: tasks.map((t) => (t.id === task ? patched(t, body as Partial<Task>, operation) : t)), lists };
  }
  if (task && method === 'DELETE') return { tasks: tasks.filter((t) => t.id !== task), lists };
  const list = LIST.exec(path)?.[1];
  if (list && method === 'DELETE') {
    return { tasks: tasks.map((t) => (t.listId === list ? { ...t, listId: null } : t)), lists: lists.filter((l) => l.id !== list) };
  }
  return snapshot;
}

/** The snapshot as it will be once every pending operation has reached the service, oldest first. */
export function applyPendingOperations(snapshot: TaskSnapshot, operations: readonly PendingOperation[]): TaskSnapshot {
  return operations.reduce(applyOne, snapshot);
}
