import { create } from 'zustand';
import { clientState, RECORD_KEYS } from '../lib/clientState/clientState';
import { isPlainObject } from '../lib/persistedStore';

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

export const DEFAULT_STICKY_COLOR = '#FEF9C3';

// Each pin is its own record in the shell's store, so two windows changing two notes never undo
// each other, and a pin is kept before the note shows it.
interface DesktopState {
  stickyNotes: Record<string, StickyNoteState>;
  stickTask(taskId: string): Promise<void>;
  unstickTask(taskId: string): Promise<void>;
  /** Answers whether the task is pinned afterwards. */
  toggleSticky(taskId: string): Promise<boolean>;
  isStuck(taskId: string): boolean;
  setStickyColor(taskId: string, color: string): Promise<void>;
  setStickyAlwaysOnTop(taskId: string, alwaysOnTop: boolean): Promise<void>;
  setStickyPosition(taskId: string, position: StickyPosition): Promise<void>;
  setStickySize(taskId: string, size: StickySize): Promise<void>;
  /**
   * Keeps where the shell reports a note to be, only while its task is pinned: a report can
   * arrive after the note closed, and must not pin the task again.
   */
  keepGeometry(taskId: string, geometry: { position: StickyPosition } | { size: StickySize }): Promise<void>;
  /** The pins as stored records (`sticky:` + task id), e.g. after another window changed one. */
  showStoredPins(records: Record<string, unknown>): void;
}

const defaultNote = (): StickyNoteState => ({ color: DEFAULT_STICKY_COLOR, alwaysOnTop: true });

// Task ids are arbitrary text, so membership must not see inherited keys like "constructor".
const hasNote = (notes: Record<string, StickyNoteState>, taskId: string) => Object.hasOwn(notes, taskId);

const isNote = (value: unknown): value is StickyNoteState =>
  isPlainObject(value) && typeof value.color === 'string' && typeof value.alwaysOnTop === 'boolean';

/** The pins among stored records; anything not shaped like a pin is left out. */
export function pinsOf(records: Record<string, unknown>): Record<string, StickyNoteState> {
  // Built from entries: an assignment to a task named "__proto__" would set the prototype instead.
  return Object.fromEntries(
    Object.entries(records)
      .filter(([key, value]) => key.startsWith(RECORD_KEYS.stickyPrefix) && isNote(value))
      .map(([key, value]) => [key.slice(RECORD_KEYS.stickyPrefix.length), value as StickyNoteState]),
  );
}

export const useDesktopStore = create<DesktopState>()((set, get) => {
  // One note's changes are kept one after another: a move and a resize reported together would
  // otherwise each start from the note before the other and undo it.
  const writes = new Map<string, Promise<unknown>>();
  const inTurn = (taskId: string, change: () => Promise<void>) => {
    const done = (writes.get(taskId) ?? Promise.resolve()).then(change, change);
    writes.set(taskId, done.catch(() => undefined));
    return done;
  };
  const keep = async (taskId: string, note: StickyNoteState | null) => {
    await clientState().put(RECORD_KEYS.stickyPrefix + taskId, note);
    set(({ stickyNotes }) => {
      if (note) return { stickyNotes: { ...stickyNotes, [taskId]: note } };
      const { [taskId]: _removed, ...rest } = stickyNotes;
      return { stickyNotes: rest };
    });
  };
  const updateNote = (taskId: string, patch: Partial<StickyNoteState>) =>
    inTurn(taskId, () => {
      const { stickyNotes } = get();
      return keep(taskId, { ...(hasNote(stickyNotes, taskId) ? stickyNotes[taskId] : defaultNote()), ...patch });
    });

  return {
    stickyNotes: {},
    stickTask: (taskId) =>
      inTurn(taskId, async () => {
        if (!hasNote(get().stickyNotes, taskId)) await keep(taskId, defaultNote());
      }),
    unstickTask: (taskId) =>
      inTurn(taskId, async () => {
        if (hasNote(get().stickyNotes, taskId)) await keep(taskId, null);
      }),
    toggleSticky: async (taskId) => {
      const pinned = !get().isStuck(taskId);
      if (pinned) await get().stickTask(taskId);
      else await get().unstickTask(taskId);
      return pinned;
    },
    isStuck: (taskId) => hasNote(get().stickyNotes, taskId),
    setStickyColor: (taskId, color) => updateNote(taskId, { color }),
    setStickyAlwaysOnTop: (taskId, alwaysOnTop) => updateNote(taskId, { alwaysOnTop }),
    setStickyPosition: (taskId, { x, y }) => updateNote(taskId, { position: { x, y } }),
    setStickySize: (taskId, { width, height }) => updateNote(taskId, { size: { width, height } }),
    keepGeometry: (taskId, geometry) =>
      inTurn(taskId, async () => {
        const { stickyNotes } = get();
        if (hasNote(stickyNotes, taskId)) await keep(taskId, { ...stickyNotes[taskId], ...geometry });
      }),
    showStoredPins: (records) => set({ stickyNotes: pinsOf(records) }),
  };
});
