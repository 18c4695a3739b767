import { useAuthStore } from '../../lib/account/authStore';
import { api } from '../../lib/api/client';
import { authApi } from '../../lib/api/authApi';
import { isNetworkError } from '../../lib/api/errors';
import { asNotification, type ServiceNotification } from '../../lib/api/notificationApi';
import type { LiveChange, LiveStreamHandlers } from '../../lib/live/liveStream';
import { setStreamLive } from '../../lib/live/liveStatus';
import { taskReads } from '../../lib/offline/taskWrites';
import { useDesktopStore } from '../../tasks/desktopStore';
import { fetchTaskChanges } from '../../tasks/taskChanges';
import { useTaskStore } from '../../tasks/taskStore';
import { electronAPI } from '../desktopBridge';
import { raiseEach, raiseFromPage, raiseTogether } from '../notifications/desktopNotices';
import { useNotificationCenterStore } from '../notifications/notificationCenterStore';
import { hasNotifications } from '../notifications/notificationUser';
import { broadcastLiveUpdate } from './liveUpdates';

// What the main window does with each change the service announces: it reads what changed (the
// tasks one by one, many at once as one full load), shows it, tells the other windows, and raises
// new notifications on the desktop. Work is done one step at a time, in order, and what arrives
// while a connection replays what it missed waits for its `ready`.

/** More changed tasks than this are read with one full load. */
export const MAX_TASKS_READ_ONE_BY_ONE = 20;

const tasks = () => useTaskStore.getState();
const center = () => useNotificationCenterStore.getState();

const isTextList = (value: unknown): value is string[] => Array.isArray(value) && value.every((item) => typeof item === 'string');
const field = (data: unknown, name: string): unknown => (typeof data === 'object' && data !== null ? (data as Record<string, unknown>)[name] : undefined);

// The service closes a stream whose session ended; whether it was this device's session, the
// service answers: a refused renewal then ends it here as it ends every call's.
async function endIfThisSession(sessionId: string): Promise<void> {
  try {
    const { currentSessionId } = await authApi.getSessions();
    if (currentSessionId === sessionId) await api.endSession();
  } catch {
    // Refused: the client has ended the session already. Unreachable: the next call decides.
  }
}

/** A note whose task the service no longer has closes, and is unpinned, as after a deletion here. */
function closeNotesOf(taskIds: readonly string[]): void {
  for (const taskId of taskIds) {
    if (!useDesktopStore.getState().isStuck(taskId)) continue;
    electronAPI.closeStickyWindow(taskId).catch((error) => console.error('[liveEvents] closing the note of a gone task failed:', error));
  }
}

export interface LiveEventHandler extends LiveStreamHandlers {
  /** Stops: nothing read afterwards is shown (another user may be signed in by then). */
  dispose(): void;
  /** Resolves once the work asked for so far is done. */
  settled(): Promise<void>;
}

export function createLiveEventHandler(): LiveEventHandler {
  let disposed = false;
  const current = () => !disposed;
  const changedTaskIds = new Set<string>();
  let listsChanged = false;
  let reloadAll = false;
  // A read failed on the network: the connection's next `ready` reloads everything.
  let reloadWhenBack = false;
  let replayedNotifications: ServiceNotification[] = [];
  let centerStale = false;
  let working: Promise<void> | null = null;

  const failed = (what: string) => (error: unknown) => {
    if (isNetworkError(error)) reloadWhenBack = true;
    else reloadAll = true;
    console.warn(`[liveEvents] reading ${what} failed:`, error);
  };

  const readChangedTasks = async () => {
    const ids = [...changedTaskIds];
    changedTaskIds.clear();
    const shownBefore = tasks().tasks;
    const changes = await fetchTaskChanges(ids);
    if (disposed) return;
    tasks().applyTaskChanges(changes, shownBefore);
    broadcastLiveUpdate({ kind: 'tasks', ...changes });
    closeNotesOf(changes.goneIds);
  };

  const readLists = async () => {
    listsChanged = false;
    const shownBefore = tasks().lists;
    const lists = await taskReads.lists();
    if (disposed) return;
    tasks().applyLists(lists, shownBefore);
    broadcastLiveUpdate({ kind: 'lists', lists });
  };

  const step = async () => {
    if (reloadAll || changedTaskIds.size > MAX_TASKS_READ_ONE_BY_ONE) {
      reloadAll = listsChanged = false;
      changedTaskIds.clear();
      // The full load reads the lists too, and handles its own failures.
      await tasks().loadFromApi();
      if (!disposed) broadcastLiveUpdate({ kind: 'reload' });
    } else if (changedTaskIds.size > 0) {
      await readChangedTasks().catch(failed('changed tasks'));
    } else if (listsChanged) {
      await readLists().catch(failed('the lists'));
    }
  };

  const hasWork = () => !disposed && (reloadAll || listsChanged || changedTaskIds.size > 0);

  // One step at a time, so that an older answer never overwrites a newer one.
  const work = () => {
    if (working || !hasWork()) return;
    working = (async () => {
      try {
        while (hasWork()) await step();
      } finally {
        working = null;
      }
    })();
  };

  const notify = (notification: ServiceNotification) => {
    center().receive(notification);
    if (!hasNotifications(useAuthStore.getState().user)) return;
    raiseEach([notification], current).catch((error) => console.warn('[liveEvents] raising a notification failed:', error));
  };

  const change = ({ kind, data }: LiveChange, replayed: boolean) => {
    switch (kind) {
      case 'tasks': {
        const ids = field(data, 'taskIds');
        if (isTextList(ids)) ids.forEach((id) => changedTaskIds.add(id));
        break;
      }
      case 'lists':
        listsChanged = true;
        break;
      case 'notification': {
        const notification = asNotification(field(data, 'notification'));
        if (!notification) console.error('[liveEvents] ignored a malformed notification:', data);
        else if (replayed) replayedNotifications.push(notification);
        else notify(notification);
        break;
      }
      case 'notifications':
        if (replayed) centerStale = true;
        else void center().load();
        break;
      case 'session': {
        const sessionId = field(data, 'sessionId');
        if (field(data, 'ended') === true && typeof sessionId === 'string') void endIfThisSession(sessionId);
        break;
      }
      default:
        // A kind this version does not know yet.
        break;
    }
    if (!replayed) work();
  };

  // Without a replay nothing tells what was missed: unread ones are looked for on the page (at
  // start too, as the ones that came while the program was closed). After a gap the centre reads
  // its page again; at start it does so by itself.
  const catchUpNotifications = (afterGap: boolean) => {
    if (afterGap) void center().load();
    if (!hasNotifications(useAuthStore.getState().user)) return;
    raiseFromPage(current, { together: true }).catch((error) => console.warn('[liveEvents] catching up on notifications failed:', error));
  };

  const takeReplayedNotifications = () => {
    const replayed = replayedNotifications;
    replayedNotifications = [];
    const stale = centerStale || replayed.length > 0;
    centerStale = false;
    return { replayed, stale };
  };

  return {
    change,
    ready: ({ resumed, reconnected }) => {
      const { replayed, stale } = takeReplayedNotifications();
      if (reloadWhenBack || (!resumed && reconnected)) {
        reloadWhenBack = false;
        reloadAll = true;
      }
      if (!resumed) catchUpNotifications(reconnected);
      else {
        if (stale) void center().load();
        if (replayed.length > 0 && hasNotifications(useAuthStore.getState().user)) {
          raiseTogether(replayed, current).catch((error) => console.warn('[liveEvents] raising notifications failed:', error));
        }
      }
      work();
    },
    reset: () => {
      takeReplayedNotifications();
      reloadWhenBack = false;
      reloadAll = true;
      catchUpNotifications(true);
      work();
    },
    live: (isLive) => {
      if (!disposed) setStreamLive(isLive);
    },
    dispose: () => {
      disposed = true;
      changedTaskIds.clear();
      setStreamLive(false);
    },
    settled: async () => {
      while (working) await working;
    },
  };
}
