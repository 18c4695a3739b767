import { useCallback, useEffect, useRef, useState } from 'react';
import { taskApi } from '../../lib/api/taskApi';
import { isInstanceCompleted, isInstanceSkipped } from '../model/records';
import type { InstanceRecord, Task } from '../model/types';
import { dayKey } from './labels';

export type DaySets = ReadonlyMap<string, ReadonlySet<string>>;

const NONE: DaySets = new Map();

function withDay(map: DaySets, baseId: string, key: string): DaySets {
  const next = new Map(map);
  next.set(baseId, new Set([...(map.get(baseId) ?? []), key]));
  return next;
}

/** The completed and skipped occurrence days of every recurring task, from the service's history. */
export function useOccurrenceHistory(tasks: readonly Task[]) {
  const [completed, setCompleted] = useState<DaySets>(new Map());
  const [skipped, setSkipped] = useState<DaySets>(new Map());
  const loadedKey = useRef('');
  const loading = useRef(false);
  const key = tasks
    .filter((t) => t.recurrenceRule)
    .map((t) => t.id)
    .sort()
    .join(',');

  useEffect(() => {
    if (loading.current || key === loadedKey.current) return;
    if (!key) {
      // The maps are ignored while there is no recurring task (below); a later key loads afresh.
      loadedKey.current = '';
      return;
    }
    // After the board's first frame: fifty requests must not hold it up.
    let timer = 0;
    const frame = window.requestAnimationFrame(() => {
      timer = window.setTimeout(load, 0);
    });
    function load() {
      loading.current = true;
      const ids = key.split(',');
      Promise.all(
        ids.map((id) =>
          taskApi.getHistory(id).then(
            (records) => ({ id, records: records as unknown as InstanceRecord[] }),
            (error) => {
              console.error('[KanbanPage] load task instance history failed:', error);
              return { id, records: [] as InstanceRecord[] };
            },
          ),
        ),
      ).then((results) => {
        const done = new Map<string, Set<string>>();
        const skip = new Map<string, Set<string>>();
        for (const { id, records } of results) {
          for (const record of records) {
            const target = isInstanceSkipped(record) ? skip : isInstanceCompleted(record) ? done : null;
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
    }
    return () => {
      window.cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [key]);

  const markCompleted = useCallback((baseId: string, day: string) => setCompleted((map) => withDay(map, baseId, day)), []);
  const markSkipped = useCallback((baseId: string, day: string) => setSkipped((map) => withDay(map, baseId, day)), []);
  return { completed: key ? completed : NONE, skipped: key ? skipped : NONE, markCompleted, markSkipped };
}
