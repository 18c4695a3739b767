import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { isGuest, useAuthStore } from '../lib/account/authStore';
import { pomodoroApi } from '../lib/api/pomodoroApi';
import { isPlainObject, persistedEnvelope } from '../lib/persistedStore';

export type PomodoroMode = 'focus' | 'shortBreak' | 'longBreak';

export interface PomodoroDurations {
  focusDuration: number;
  shortBreakDuration: number;
  longBreakDuration: number;
  sessionsBeforeLongBreak: number;
}

export interface PomodoroState extends PomodoroDurations {
  isRunning: boolean;
  /** End instant in ms since the epoch while running; the time left is always computed from it. */
  endAt: number | null;
  /** The time left while not running, in seconds. */
  totalTime: number;
  mode: PomodoroMode;
  completedSessions: number;
  currentPomodoroId: string | null;

  getTimeLeft(): number;
  start(): void;
  pause(): void;
  reset(): void;
  completeSession(): void;
  skipBreak(): void;
  updateSettings(changes: Partial<PomodoroDurations>): void;
}

type Persisted = PomodoroDurations & Pick<PomodoroState, 'completedSessions'>;

export const POMODORO_STORE_KEY = 'corvane-pomodoro-store';

export const DEFAULT_DURATIONS: PomodoroDurations = {
  focusDuration: 1500,
  shortBreakDuration: 300,
  longBreakDuration: 900,
  sessionsBeforeLongBreak: 4,
};

export const MODE_LOOK: Readonly<Record<PomodoroMode, { label: string; color: string }>> = {
  focus: { label: '专注中', color: '#3B82F6' },
  shortBreak: { label: '短休息', color: '#10B981' },
  longBreak: { label: '长休息', color: '#8B5CF6' },
};

/** The full length of `mode` in seconds. */
export function fullDuration(state: PomodoroDurations, mode: PomodoroMode): number {
  if (mode === 'shortBreak') return state.shortBreakDuration;
  if (mode === 'longBreak') return state.longBreakDuration;
  return state.focusDuration;
}

const signedInAccount = () => {
  const { user } = useAuthStore.getState();
  return Boolean(user) && !isGuest(user);
};

const isCount = (value: unknown): value is number => typeof value === 'number' && Number.isInteger(value) && value >= 0;

// Only well-formed persisted fields are taken; an idle timer shows the restored focus length.
function restore(persisted: unknown, current: PomodoroState): PomodoroState {
  if (!isPlainObject(persisted)) return current;
  const next = { ...current };
  for (const key of ['focusDuration', 'shortBreakDuration', 'longBreakDuration', 'sessionsBeforeLongBreak', 'completedSessions'] as const) {
    const value = persisted[key];
    if (isCount(value) && (key === 'completedSessions' || value > 0)) next[key] = value;
  }
  next.totalTime = next.focusDuration;
  return next;
}

const stopped = { isRunning: false, endAt: null } as const;

export const usePomodoroStore = create<PomodoroState>()(
  persist(
    (set, get) => ({
      ...DEFAULT_DURATIONS,
      ...stopped,
      totalTime: DEFAULT_DURATIONS.focusDuration,
      mode: 'focus',
      completedSessions: 0,
      currentPomodoroId: null,

      getTimeLeft: () => {
        const { isRunning, endAt, totalTime } = get();
        if (isRunning && endAt !== null) return Math.max(0, Math.ceil((endAt - Date.now()) / 1000));
        return totalTime;
      },

      start: () => {
        const left = get().getTimeLeft();
        set({ isRunning: true, endAt: Date.now() + left * 1000 });
        if (get().mode !== 'focus' || !signedInAccount()) return;
        pomodoroApi.create(get().focusDuration).then(
          (record) => {
            if (record?.id) set({ currentPomodoroId: record.id });
          },
          (error) => console.error('[pomodoroStore] create pomodoro failed:', error),
        );
      },

      pause: () => set({ totalTime: get().getTimeLeft(), ...stopped }),

      reset: () => set({ ...stopped, totalTime: fullDuration(get(), get().mode) }),

      completeSession: () => {
        const state = get();
        if (state.mode !== 'focus') {
          set({ mode: 'focus', totalTime: state.focusDuration, ...stopped, currentPomodoroId: null });
          return;
        }
        const n = state.completedSessions + 1;
        const every = state.sessionsBeforeLongBreak > 0 ? state.sessionsBeforeLongBreak : DEFAULT_DURATIONS.sessionsBeforeLongBreak;
        const longBreak = n % every === 0;
        if (state.currentPomodoroId) {
          pomodoroApi
            .complete(state.currentPomodoroId)
            .catch((error) => console.error('[pomodoroStore] complete pomodoro failed:', error));
        }
        set({
          mode: longBreak ? 'longBreak' : 'shortBreak',
          totalTime: longBreak ? state.longBreakDuration : state.shortBreakDuration,
          completedSessions: n,
          ...stopped,
          currentPomodoroId: null,
        });
      },

      skipBreak: () => set({ mode: 'focus', totalTime: get().focusDuration, ...stopped, currentPomodoroId: null }),

      updateSettings: (changes) => {
        const merged: PomodoroDurations = {
          focusDuration: changes.focusDuration ?? get().focusDuration,
          shortBreakDuration: changes.shortBreakDuration ?? get().shortBreakDuration,
          longBreakDuration: changes.longBreakDuration ?? get().longBreakDuration,
          sessionsBeforeLongBreak: changes.sessionsBeforeLongBreak ?? get().sessionsBeforeLongBreak,
        };
        set({ ...merged, ...stopped, totalTime: fullDuration(merged, get().mode) });
      },
    }),
    persistedEnvelope<PomodoroState, Persisted>(
      POMODORO_STORE_KEY,
      (s) => ({
        focusDuration: s.focusDuration,
        shortBreakDuration: s.shortBreakDuration,
        longBreakDuration: s.longBreakDuration,
        sessionsBeforeLongBreak: s.sessionsBeforeLongBreak,
        completedSessions: s.completedSessions,
      }),
      restore,
    ),
  ),
);

/** "25:00"; minutes keep all their digits (120 minutes read "120:00"). */
export function formatClock(seconds: number): string {
  const left = Math.max(0, Math.floor(seconds));
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(left / 60))}:${pad(left % 60)}`;
}
