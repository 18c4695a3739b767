import type { ReminderCreationBody, TaskCreationBody, TaskUpdateBody } from '../tasks/types';
import { makeLocalId } from './localRecords';
import { DEFAULT_LIST_COLOR } from '../tasks/records';

/** Every change the web UI makes to tasks, lists and reminders, as a value. */
export type TaskOperation =
  | { kind: 'createTask'; localId: string; body: TaskCreationBody }
  | { kind: 'updateTask'; taskId: string; changes: TaskUpdateBody }
  | { kind: 'deleteTask'; taskId: string }
  | { kind: 'restoreTask'; taskId: string }
  | { kind: 'purgeTask'; taskId: string }
  | { kind: 'createReminder'; taskId: string; localId: string; body: ReminderCreationBody }
  | { kind: 'deleteReminder'; taskId: string; reminderId: string }
  | { kind: 'createList'; localId: string; name: string; color: string }
  | { kind: 'deleteList'; listId: string }
  | { kind: 'completeInstance'; taskId: string; scheduledDate: string }
  | { kind: 'skipInstance'; taskId: string; scheduledDate: string }
  | { kind: 'addDependency'; taskId: string; dependsOnId: string }
  | { kind: 'removeDependency'; taskId: string; dependencyId: string };

export type OperationKind = TaskOperation['kind'];
export type HttpWrite = 'POST' | 'PATCH' | 'DELETE';

export interface ServiceRequest {
  method: HttpWrite;
  path: string;
  body?: unknown;
}

const seg = encodeURIComponent;

/** The service request that carries the operation. */
export function requestOf(operation: TaskOperation): ServiceRequest {
  switch (operation.kind) {
    case 'createTask':
      return { method: 'POST', path: '/tasks', body: operation.body };
    case 'updateTask':
      return { method: 'PATCH', path: `/tasks/${seg(operation.taskId)}`, body: operation.changes };
    case 'deleteTask':
      return { method: 'DELETE', path: `/tasks/${seg(operation.taskId)}` };
    case 'restoreTask':
      return { method: 'POST', path: `/tasks/${seg(operation.taskId)}/restore` };
    case 'purgeTask':
      return { method: 'DELETE', path: `/tasks/${seg(operation.taskId)}/permanent` };
    case 'createReminder':
      return { method: 'POST', path: `/tasks/${seg(operation.taskId)}/reminders`, body: operation.body };
    case 'deleteReminder':
      return { method: 'DELETE', path: `/tasks/${seg(operation.taskId)}/reminders/${seg(operation.reminderId)}` };
    case 'createList':
      return { method: 'POST', path: '/task-lists', body: { name: operation.name, color: operation.color } };
    case 'deleteList':
      return { method: 'DELETE', path: `/task-lists/${seg(operation.listId)}` };
    case 'completeInstance':
      return { method: 'POST', path: `/tasks/${seg(operation.taskId)}/complete-instance`, body: { scheduledDate: operation.scheduledDate } };
    case 'skipInstance':
      return { method: 'POST', path: `/tasks/${seg(operation.taskId)}/skip-instance`, body: { scheduledDate: operation.scheduledDate } };
    case 'addDependency':
      return { method: 'POST', path: `/tasks/${seg(operation.taskId)}/dependencies`, body: { dependsOnId: operation.dependsOnId } };
    case 'removeDependency':
      return { method: 'DELETE', path: `/tasks/${seg(operation.taskId)}/dependencies/${seg(operation.dependencyId)}` };
  }
}

/** The id of the record the operation makes, when it makes one. */
export function createdId(operation: TaskOperation): string | null {
  return operation.kind === 'createTask' || operation.kind === 'createReminder' || operation.kind === 'createList'
    ? operation.localId
    : null;
}

/** Every record id the operation names besides the one it creates. */
export function namedIds(operation: TaskOperation): string[] {
  switch (operation.kind) {
    case 'createTask':
      return [operation.body.parentId, operation.body.listId].filter((id): id is string => typeof id === 'string');
    case 'updateTask':
      return [operation.taskId, operation.changes.parentId, operation.changes.listId].filter(
        (id): id is string => typeof id === 'string',
      );
    case 'createList':
      return [];
    case 'deleteList':
      return [operation.listId];
    case 'deleteReminder':
      return [operation.taskId, operation.reminderId];
    case 'addDependency':
      return [operation.taskId, operation.dependsOnId];
    case 'removeDependency':
      return [operation.taskId, operation.dependencyId];
    default:
      return [operation.taskId];
  }
}

export const refersTo = (operation: TaskOperation, ids: ReadonlySet<string>) => namedIds(operation).some((id) => ids.has(id));

/** The operation with the record made offline as `localId` named by the id the service gave it. */
export function renamed(operation: TaskOperation, localId: string, serviceId: string): TaskOperation {
  const to = <T,>(id: T): T => (id === localId ? (serviceId as T) : id);
  switch (operation.kind) {
    case 'createTask':
      return { ...operation, body: { ...operation.body, parentId: to(operation.body.parentId), listId: to(operation.body.listId) } };
    case 'updateTask': {
      const changes = { ...operation.changes };
      if (changes.parentId !== undefined) changes.parentId = to(changes.parentId);
      if (changes.listId !== undefined) changes.listId = to(changes.listId);
      return { ...operation, taskId: to(operation.taskId), changes };
    }
    case 'createList':
      return operation;
    case 'deleteList':
      return { ...operation, listId: to(operation.listId) };
    case 'deleteReminder':
      return { ...operation, taskId: to(operation.taskId), reminderId: to(operation.reminderId) };
    case 'addDependency':
      return { ...operation, taskId: to(operation.taskId), dependsOnId: to(operation.dependsOnId) };
    case 'removeDependency':
      return { ...operation, taskId: to(operation.taskId), dependencyId: to(operation.dependencyId) };
    default:
      return { ...operation, taskId: to(operation.taskId) };
  }
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const KINDS: ReadonlySet<string> = new Set<OperationKind>([
  'createTask', 'updateTask', 'deleteTask', 'restoreTask', 'purgeTask', 'createReminder', 'deleteReminder',
  'createList', 'deleteList', 'completeInstance', 'skipInstance', 'addDependency', 'removeDependency',
]);

/** Whether a stored value is an operation this version knows (a newer version's stays untouched). */
export function isTaskOperation(value: unknown): value is TaskOperation {
  return isObject(value) && typeof value.kind === 'string' && KINDS.has(value.kind);
}

// Queues written by earlier versions held requests; each is read back into the change it was.
const OLD_FORMS: { method: string; pattern: RegExp; make: (ids: string[], body: Record<string, unknown>, localId?: string) => TaskOperation | null }[] = [
  { method: 'POST', pattern: /^\/tasks$/, make: (_, body, localId) => (localId && typeof body.title === 'string' ? { kind: 'createTask', localId, body: body as unknown as TaskCreationBody } : null) },
  { method: 'PATCH', pattern: /^\/tasks\/([^/]+)$/, make: ([taskId], body) => ({ kind: 'updateTask', taskId, changes: body as TaskUpdateBody }) },
  { method: 'DELETE', pattern: /^\/tasks\/([^/]+)$/, make: ([taskId]) => ({ kind: 'deleteTask', taskId }) },
  { method: 'POST', pattern: /^\/tasks\/([^/]+)\/restore$/, make: ([taskId]) => ({ kind: 'restoreTask', taskId }) },
  { method: 'DELETE', pattern: /^\/tasks\/([^/]+)\/permanent$/, make: ([taskId]) => ({ kind: 'purgeTask', taskId }) },
  { method: 'POST', pattern: /^\/tasks\/([^/]+)\/reminders$/, make: ([taskId], body, localId) => ({ kind: 'createReminder', taskId, localId: localId ?? makeLocalId(), body: body as unknown as ReminderCreationBody }) },
  { method: 'DELETE', pattern: /^\/tasks\/([^/]+)\/reminders\/([^/]+)$/, make: ([taskId, reminderId]) => ({ kind: 'deleteReminder', taskId, reminderId }) },
  { method: 'POST', pattern: /^\/task-lists$/, make: (_, body, localId) => (localId && typeof body.name === 'string' ? { kind: 'createList', localId, name: body.name, color: typeof body.color === 'string' ? body.color : DEFAULT_LIST_COLOR } : null) },
  { method: 'DELETE', pattern: /^\/task-lists\/([^/]+)$/, make: ([listId]) => ({ kind: 'deleteList', listId }) },
];

/** The operation an earlier version's queued request stood for; null when it is none of them. */
export function operationFromRequest(method: string, path: string, body: unknown, localId?: string): TaskOperation | null {
  for (const form of OLD_FORMS) {
    const match = method === form.method ? form.pattern.exec(path) : null;
    if (match) return form.make(match.slice(1).map(decodeURIComponent), isObject(body) ? body : {}, localId);
  }
  return null;
}
