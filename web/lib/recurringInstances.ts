import { useCallback, useEffect, useRef, useState } from 'react';
import type { ServiceRecord } from './api/taskApi';
import { taskReads } from './offline/taskWrites';

// What the board and the calendar share about the occurrences of recurring tasks.

/** Per task id, a set of day keys. */
export type DaySets = ReadonlyMap<string, ReadonlySet<string>>;

/** Virtual instances carry "#n" or "#Pn" after their master's id: the master's id. */
export function getBaseId(id: string): string {
  const hash = id.indexOf('#');
  return hash < 0 ? id : id.slice(0, hash);
}

/** One text per local calendar day. */
export const dayKey = (date: string | number | Date) => new Date(date).toDateString();

/** What the dialog of one occurrence is given. */
export interface InstanceDialogProps<T> {
  item: T;
  completed: boolean;
  overdue: boolean;
  onClose(): void;
  onEditPlan(): void;
  onCompleted(): void;
  onSkip(): void;
  onDeletePlan(): void;
}

type HistoryRecord = { readonly [field: string]: unknown };

// A history record counts only with a day, and only when its fields say one thing; others are ignored.
export const isInstanceSkipped = (record: HistoryRecord) =>
  typeof record.scheduledDate === 'string' && record.skipped === true;
export const isInstanceCompleted = (record: HistoryRecord) =>
  typeof record.scheduledDate === 'string' && !record.skipped && Boolean(record.completedAt);

const NONE: DaySets = new Map();

function withDay(map: DaySets, baseId: string, key: string): DaySets {
  const next = new Map(map);
  next.set(baseId, new Set([...(map.get(baseId) ?? []), key]));
  return next;
}

/** The completed and skipped days of each task in `ids`, from the service's history; a failed load counts as none. */
async function loadDays(ids: readonly string[], logPrefix: string) {
  const results = await Promise.all(
    ids.map((id) =>
      taskReads.history(id).then(
        (records) => ({ id, records: Array.isArray(records) ? records : [] }),
        (error) => {
          console.error(`${logPrefix} load task instance history failed:`, error);
          return { id, records: [] as ServiceRecord[] };
        },
      ),
    ),
  );
  const completed = new Map<string, Set<string>>();
  const skipped = new Map<string, Set<string>>();
  for (const { id, records } of results) {
    for (const record of records) {
      const target = isInstanceSkipped(record) ? skipped : isInstanceCompleted(record) ? completed : null;
      if (!target) continue;
      if (!target.has(id)) target.set(id, new Set());
      target.get(id)!.add(dayKey(record.scheduledDate as string));
    }
  }
  return { completed, skipped };
}

export interface InstanceHistoryOptions {
  /** "[Page]", before the message of a failed load. */
  logPrefix: string;
  /** While false nothing is loaded. */
  ready?: boolean;
  /** Loads after the next frame rather than at once. */
  afterFirstFrame?: boolean;
}

/**
 * The completed and skipped occurrence days of the recurring tasks whose sorted ids, joined with ",",
 * are `key`: loaded whenever the key changes, one load at a time. Both read as empty while the key is.
 */
export function useInstanceHistory(key: string, { logPrefix, ready = true, afterFirstFrame = false }: InstanceHistoryOptions) {
  const [completed, setCompleted] = useState<DaySets>(NONE);
  const [skipped, setSkipped] = useState<DaySets>(NONE);
  const loadedKey = useRef('');
  const loading = useRef(false);

  useEffect(() => {
    if (!ready) return;
    if (!key) {
      // Both maps read as empty while there is no recurring task (below); a later key loads afresh.
      loadedKey.current = '';
      return;
    }
    if (key === loadedKey.current || loading.current) return;
    const load = () => {
      loading.current = true;
      void loadDays(key.split(','), logPrefix).then((days) => {
        setCompleted(days.completed);
        setSkipped(days.skipped);
        loadedKey.current = key;
        loading.current = false;
      });
    };
    if (!afterFirstFrame) {
      load();
      return;
    }
    let timer = 0;
    const frame = window.requestAnimationFrame(() => {
      timer = window.setTimeout(load, 0);
    });
    return () => {
      window.cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [key, ready, afterFirstFrame, logPrefix]);

  const markCompleted = useCallback((baseId: string, day: string) => setCompleted((map) => withDay(map, baseId, day)), []);
  const markSkipped = useCallback((baseId: string, day: string) => setSkipped((map) => withDay(map, baseId, day)), []);
  return { completed: key ? completed : NONE, skipped: key ? skipped : NONE, markCompleted, markSkipped };
}
