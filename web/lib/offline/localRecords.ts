import { applyCreationDefaults, DEFAULT_LIST_COLOR } from '../tasks/records';
import type { Reminder, ReminderCreationBody, Task, TaskCreationBody, TaskList } from '../tasks/types';

// Records made on this device before the service has them; the service's own copy replaces each
// once its creation has been sent.

/** An id for a record made on this device. */
export function makeLocalId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const now = Date.now();
  return `offline-${now}-${now.toString(36).slice(-6)}`;
}

export function localTask(body: TaskCreationBody, id: string, createdAt: string): Task {
  return {
    ...applyCreationDefaults(body),
    id,
    order: body.order ?? Date.parse(createdAt),
    userId: 'offline',
    createdAt,
    updatedAt: createdAt,
  };
}

export function localList(name: string, color: string | undefined, id: string, createdAt: string): TaskList {
  return { id, name, color: color || DEFAULT_LIST_COLOR, order: Date.parse(createdAt), userId: 'offline', createdAt };
}

export function localReminder(taskId: string, body: ReminderCreationBody, id: string, createdAt: string): Reminder {
  return {
    id,
    taskId,
    type: body.type,
    offsetMinutes: body.offsetMinutes,
    channel: body.channel ?? 'in_app',
    isActive: true,
    triggeredAt: null,
    createdAt,
  };
}
