import { listenNative, nativeShell } from '../../lib/native';
import type { Task, TaskList } from '../../lib/tasks/types';
import { useTaskStore } from '../../tasks/taskStore';

// The main window alone holds the device's live stream; it reads what changed once and tells
// the other windows (notes, the editor) through one native event, so that every window follows
// without asking the service again.

export const LIVE_UPDATE_EVENT = 'live:update';

export type LiveUpdate =
  | { kind: 'tasks'; tasks: Task[]; goneIds: string[] }
  | { kind: 'lists'; lists: TaskList[] }
  | { kind: 'reload' };

export function broadcastLiveUpdate(update: LiveUpdate): void {
  nativeShell()
    ?.emit(LIVE_UPDATE_EVENT, update)
    .catch((error) => console.error('[liveEvents] telling the other windows failed:', error));
}

const isRecordList = (value: unknown): value is { id: string }[] =>
  Array.isArray(value) && value.every((item) => typeof item === 'object' && item !== null && typeof item.id === 'string');
const isTextList = (value: unknown): value is string[] => Array.isArray(value) && value.every((item) => typeof item === 'string');

/** The update a payload carries, or null when it is not one. */
export function readLiveUpdate(payload: unknown): LiveUpdate | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const update = payload as Record<string, unknown>;
  switch (update.kind) {
    case 'tasks':
      return isRecordList(update.tasks) && isTextList(update.goneIds)
        ? { kind: 'tasks', tasks: update.tasks as Task[], goneIds: update.goneIds }
        : null;
    case 'lists':
      return isRecordList(update.lists) ? { kind: 'lists', lists: update.lists as TaskList[] } : null;
    case 'reload':
      return { kind: 'reload' };
    default:
      return null;
  }
}

const tasks = () => useTaskStore.getState();

/** Applies an update the main window sent. */
export function applyLiveUpdate(payload: unknown): void {
  const update = readLiveUpdate(payload);
  if (!update) {
    console.error('[liveEvents] ignored a malformed live update:', payload);
    return;
  }
  if (update.kind === 'tasks') tasks().applyTaskChanges({ tasks: update.tasks, goneIds: update.goneIds });
  else if (update.kind === 'lists') tasks().applyLists(update.lists);
  else tasks().loadFromApi().catch((error) => console.error('[liveEvents] loadFromApi after a live update failed:', error));
}

/** In every window but the main one: follows what the main window hears. Returns the stop. */
export function followLiveUpdates(): () => void {
  return listenNative(LIVE_UPDATE_EVENT, applyLiveUpdate);
}
