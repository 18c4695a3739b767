import { useEffect, useRef, useState } from 'react';
import { useAuthStore } from '../../lib/account/authStore';
import { useReachability } from '../../lib/api/reachability';
import type { Task } from '../../lib/tasks/types';
import { taskActions, useStoreTasks } from '../taskActions';
import { useTaskStore } from '../taskStore';

export const TASK_SNAPSHOT_KEY = 'corvane-task-store';
const FALLBACK_REFRESH_MS = 30_000;

const isTaskRecord = (value: unknown): value is Task =>
  typeof value === 'object' && value !== null && typeof (value as Task).id === 'string' && typeof (value as Task).title === 'string';

/** The tasks of the task store's persisted snapshot; anything unreadable gives an empty list. */
export function loadTasksFromStorage(): Task[] {
  try {
    const raw = localStorage.getItem(TASK_SNAPSHOT_KEY);
    if (!raw) return [];
    const tasks: unknown = JSON.parse(raw)?.state?.tasks;
    return Array.isArray(tasks) ? tasks.filter(isTaskRecord) : [];
  } catch (error) {
    console.error('[StickyNotePage] loadTasksFromStorage failed:', error);
    return [];
  }
}

/**
 * Whether the window's store has finished a load from the service since the page started:
 * from then on a task it lacks is gone. A load still running, skipped offline, failed (the
 * store's error is set) or answered from the local copy because the service was away does not count.
 */
function useFinishedLoad(): boolean {
  const [finished, setFinished] = useState(false);
  useEffect(
    () =>
      useTaskStore.subscribe((state, previous) => {
        const landed = previous.isLoading && !state.isLoading && !state.syncError && state.tasks !== previous.tasks;
        if (landed && useReachability.getState().serviceReachable) setFinished(true);
      }),
    [],
  );
  return finished;
}

export interface StickyTaskSource {
  tasks: Task[];
  /** A load has finished, so a task missing from `tasks` no longer exists. */
  loaded: boolean;
}

/**
 * The tasks a note reads: the window's store when it holds any (or has loaded), else the
 * persisted snapshot, read again every 30 seconds. A task found in neither makes the store load once.
 */
export function useStickyTaskSource(taskId: string): StickyTaskSource {
  const storeTasks = useStoreTasks();
  const [fallback, setFallback] = useState(loadTasksFromStorage);
  const [unknownAtStart] = useState(() => {
    const known = (tasks: Task[]) => tasks.some((task) => task.id === taskId);
    return taskId !== '' && !known(fallback) && !known(storeTasks);
  });
  const loadRequested = useRef(false);

  useEffect(() => {
    const timer = window.setInterval(() => setFallback(loadTasksFromStorage()), FALLBACK_REFRESH_MS);
    return () => window.clearInterval(timer);
  }, []);

  // Waits for the window's session: a load before it would go out without a token.
  useEffect(() => {
    if (!unknownAtStart || loadRequested.current) return;
    const load = () => {
      loadRequested.current = true;
      taskActions()
        .loadFromApi()
        .catch((error) => console.error('[StickyNotePage] loadFromApi failed:', error));
    };
    if (useAuthStore.getState().user) {
      load();
      return;
    }
    const unsubscribe = useAuthStore.subscribe(({ user }) => {
      if (!user || loadRequested.current) return;
      unsubscribe();
      load();
    });
    return unsubscribe;
  }, [unknownAtStart]);

  const loaded = useFinishedLoad();
  return { tasks: storeTasks.length > 0 || loaded ? storeTasks : fallback, loaded };
}
