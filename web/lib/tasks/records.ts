import type { Task, TaskCreationBody } from './types';

/** A creation body with every field it leaves out filled in, for records the web UI builds itself (offline). */
export function applyCreationDefaults(
  body: TaskCreationBody,
): Omit<Task, 'id' | 'userId' | 'order' | 'createdAt' | 'updatedAt'> & Partial<Pick<Task, 'order'>> {
  return {
    description: null,
    startDate: null,
    dueDate: null,
    duration: null,
    allDay: false,
    importance: 'medium',
    taskState: 'todo',
    recurrenceRule: null,
    recurrenceEnd: null,
    recurrenceCount: null,
    countdownType: null,
    countdownEnabled: false,
    checklist: null,
    isPinned: false,
    tags: [],
    parentId: null,
    listId: null,
    ...body,
    progress: 0,
    completedAt: null,
    deletedAt: null,
    aiGenerated: false,
    aiMetadata: null,
    source: null,
  };
}

/** Virtual instances carry "#n" or "#Pn" after their master's id; every operation goes to the master. */
export function isVirtualInstance(id: string): boolean {
  return id.includes('#');
}

export { getBaseId } from '../recurringInstances';

/** The date that identifies an occurrence: its due time, else its start time. */
export function getOccurrenceDate(item: Pick<Task, 'startDate' | 'dueDate'>): string | null {
  return item.dueDate ?? item.startDate ?? null;
}

export const DEFAULT_LIST_COLOR = '#3B82F6';
