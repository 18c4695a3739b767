import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuthStore } from '../lib/account/authStore';
import { taskApi, type ServiceRecord } from '../lib/api/taskApi';
import { dayKey, type CalendarTask, type DaySets } from './calendarModel';

const NONE: DaySets = new Map();

function withDay(map: DaySets, baseId: string, key: string): DaySets {
  const next = new Map(map);
  next.set(baseId, new Set([...(map.get(baseId) ?? []), key]));
  return next;
}

/** The key of the set of recurring tasks: their ids, sorted and joined with ",". */
export const recurringKey = (tasks: readonly CalendarTask[]) =>
  tasks
    .filter((t) => t.recurrenceRule != null)
    .map((t) => t.id)
    .sort()
    .join(',');

/**
 * The completed and skipped occurrence days of the recurring tasks, loaded from the service's
 * history when the page opens and whenever the set of recurring tasks changes. One load at a time.
 */
export function useInstanceHistory(tasks: readonly CalendarTask[]) {
  const [completed, setCompleted] = useState<DaySets>(NONE);
  const [skipped, setSkipped] = useState<DaySets>(NONE);
  const loadedKey = useRef('');
  const loading = useRef(false);
  const key = recurringKey(tasks);
  // On a first start the page may open before the session exists; a call without one would end it.
  const signedIn = useAuthStore((s) => Boolean(s.user));

  useEffect(() => {
    if (!signedIn) return;
    if (!key) {
      // Both maps read as empty while there is no recurring task (below); a later key loads afresh.
      loadedKey.current = '';
      return;
    }
    if (key === loadedKey.current || loading.current) return;
    loading.current = true;
    const ids = key.split(',');
    Promise.all(
      ids.map((id) =>
        taskApi.getHistory(id).then(
          (records) => ({ id, records: Array.isArray(records) ? records : [] }),
          (error) => {
            console.error('[CalendarPage] load task instance history failed:', error);
            return { id, records: [] as ServiceRecord[] };
          },
        ),
      ),
    ).then((results) => {
      const done = new Map<string, Set<string>>();
      const skip = new Map<string, Set<string>>();
      for (const { id, records } of results) {
        for (const record of records) {
          if (typeof record.scheduledDate !== 'string') continue;
          const target = record.skipped === true ? skip : record.completedAt ? done : null;
          if (!target) continue;
          if (!target.has(id)) target.set(id, new Set());
          target.get(id)!.add(dayKey(record.scheduledDate));
        }
      }
      setCompleted(done);
      setSkipped(skip);
      loadedKey.current = key;
      loading.current = false;
    });
  }, [key, signedIn]);

  const markCompleted = useCallback((baseId: string, day: string) => setCompleted((map) => withDay(map, baseId, day)), []);
  const markSkipped = useCallback((baseId: string, day: string) => setSkipped((map) => withDay(map, baseId, day)), []);
  return { completed: key ? completed : NONE, skipped: key ? skipped : NONE, markCompleted, markSkipped };
}
