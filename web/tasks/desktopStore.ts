import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { isPlainObject, persistedEnvelope } from '../lib/persistedStore';

export interface StickyPosition {
  x: number;
  y: number;
}

export interface StickySize {
  width: number;
  height: number;
}

/** Per pinned task: how its sticky window looks and where it last was. */
export interface StickyNoteState {
  color: string;
  alwaysOnTop: boolean;
  position?: StickyPosition;
  size?: StickySize;
}

/** A service write kept for replay while offline. */
export interface PendingOperation {
  id: string;
  method: 'POST' | 'PATCH' | 'DELETE';
  path: string;
  body?: unknown;
  retryCount: number;
  createdAt: number;
  /** On a creation made offline: the locally made id that later operations may refer to. */
  localId?: string;
}

export type PendingMethod = PendingOperation['method'];

function randomHex5(): string {
  const uuid = typeof crypto !== 'undefined' && crypto.randomUUID ? crypto.randomUUID() : Math.random().toString(16).slice(2) + '00000';
  return uuid.replace(/-/g, '').slice(0, 5);
}

/** Method, path with "/" as "-", creation time and five random hex digits, e.g. PATCH--tasks-42-1718…-a1b2c. */
export function pendingOperationId(method: PendingMethod, path: string, createdAt: number): string {
  return `${method}-${path.replace(/\//g, '-')}-${createdAt}-${randomHex5()}`;
}

// The local id appears in paths and bodies only as a whole UUID-like token, so text replacement is exact.
function rewriteId(operation: PendingOperation, localId: string, serviceId: string): PendingOperation {
  const path = operation.path.split(localId).join(serviceId);
  const body =
    operation.body === undefined ? undefined : JSON.parse(JSON.stringify(operation.body).split(localId).join(serviceId));
  return { ...operation, path, ...(body === undefined ? {} : { body }) };
}

export const DEFAULT_STICKY_COLOR = '#FEF9C3';

interface DesktopState {
  stickyNotes: Record<string, StickyNoteState>;
  isOffline: boolean;
  pendingOperations: PendingOperation[];
  stickTask(taskId: string): void;
  unstickTask(taskId: string): void;
  /** Returns whether the task is pinned afterwards. */
  toggleSticky(taskId: string): boolean;
  isStuck(taskId: string): boolean;
  setStickyColor(taskId: string, color: string): void;
  setStickyAlwaysOnTop(taskId: string, alwaysOnTop: boolean): void;
  setStickyPosition(taskId: string, position: StickyPosition): void;
  setStickySize(taskId: string, size: StickySize): void;
  setOffline(isOffline: boolean): void;
  setPendingOperations(operations: PendingOperation[]): void;
  addPendingOperation(method: PendingMethod, path: string, body?: unknown, localId?: string): PendingOperation;
  removePendingOperation(id: string): void;
  incrementRetry(id: string): void;
  /** Points every pending operation that names `localId` at the id the service gave that record. */
  replaceLocalId(localId: string, serviceId: string): void;
}

type PersistedDesktopState = Pick<DesktopState, 'stickyNotes' | 'pendingOperations'>;

const defaultNote = (): StickyNoteState => ({ color: DEFAULT_STICKY_COLOR, alwaysOnTop: true });

// Task ids are arbitrary text, so membership must not see inherited keys like "constructor".
const hasNote = (notes: Record<string, StickyNoteState>, taskId: string) => Object.hasOwn(notes, taskId);

// Only fields of the right shape are restored; anything else keeps its initial value.
function restore(persisted: unknown, current: DesktopState): DesktopState {
  if (!isPlainObject(persisted)) return current;
  return {
    ...current,
    ...(isPlainObject(persisted.stickyNotes) ? { stickyNotes: persisted.stickyNotes as DesktopState['stickyNotes'] } : {}),
    ...(Array.isArray(persisted.pendingOperations)
      ? { pendingOperations: persisted.pendingOperations as PendingOperation[] }
      : {}),
  };
}

export const useDesktopStore = create<DesktopState>()(
  persist(
    (set, get) => {
      const updateNote = (taskId: string, patch: Partial<StickyNoteState>) =>
        set(({ stickyNotes }) => ({
          stickyNotes: {
            ...stickyNotes,
            [taskId]: { ...(hasNote(stickyNotes, taskId) ? stickyNotes[taskId] : defaultNote()), ...patch },
          },
        }));

      return {
        stickyNotes: {},
        isOffline: false,
        pendingOperations: [],
        stickTask: (taskId) => {
          if (!hasNote(get().stickyNotes, taskId)) updateNote(taskId, {});
        },
        unstickTask: (taskId) => {
          if (!hasNote(get().stickyNotes, taskId)) return;
          set(({ stickyNotes }) => {
            const { [taskId]: _removed, ...rest } = stickyNotes;
            return { stickyNotes: rest };
          });
        },
        toggleSticky: (taskId) => {
          const pinned = !get().isStuck(taskId);
          if (pinned) get().stickTask(taskId);
          else get().unstickTask(taskId);
          return pinned;
        },
        isStuck: (taskId) => hasNote(get().stickyNotes, taskId),
        setStickyColor: (taskId, color) => updateNote(taskId, { color }),
        setStickyAlwaysOnTop: (taskId, alwaysOnTop) => updateNote(taskId, { alwaysOnTop }),
        setStickyPosition: (taskId, { x, y }) => updateNote(taskId, { position: { x, y } }),
        setStickySize: (taskId, { width, height }) => updateNote(taskId, { size: { width, height } }),
        setOffline: (isOffline) => set({ isOffline }),
        setPendingOperations: (pendingOperations) => set({ pendingOperations }),
        addPendingOperation: (method, path, body, localId) => {
          const createdAt = Date.now();
          const operation: PendingOperation = {
            id: pendingOperationId(method, path, createdAt),
            method,
            path,
            ...(body === undefined ? {} : { body }),
            retryCount: 0,
            createdAt,
            ...(localId ? { localId } : {}),
          };
          set(({ pendingOperations }) => ({ pendingOperations: [...pendingOperations, operation] }));
          return operation;
        },
        removePendingOperation: (id) =>
          set(({ pendingOperations }) => ({ pendingOperations: pendingOperations.filter((op) => op.id !== id) })),
        incrementRetry: (id) =>
          set(({ pendingOperations }) => ({
            pendingOperations: pendingOperations.map((op) => (op.id === id ? { ...op, retryCount: op.retryCount + 1 } : op)),
          })),
        replaceLocalId: (localId, serviceId) =>
          set(({ pendingOperations }) => ({
            pendingOperations: pendingOperations.map((op) =>
              op.localId === localId ? op : rewriteId(op, localId, serviceId),
            ),
          })),
      };
    },
    persistedEnvelope<DesktopState, PersistedDesktopState>(
      'corvane-desktop-store',
      ({ stickyNotes, pendingOperations }) => ({ stickyNotes, pendingOperations }),
      restore,
    ),
  ),
);
