import { DEFAULT_LIST_COLOR } from '../model/enums';
import { applyCreationDefaults } from '../model/records';
import type { Task, TaskCreationBody, TaskList } from '../model/types';

// Records made on this device while the service cannot be reached; the service's own copy
// replaces them once the creation has been replayed.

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
