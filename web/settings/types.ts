import type { ComponentType, ReactNode } from 'react';

/** The pomodoro store's durations (seconds) and their update, handed in by the app layer. */
export interface PomodoroSettings {
  focusDuration: number;
  shortBreakDuration: number;
  longBreakDuration: number;
  updateSettings(changes: { focusDuration?: number; shortBreakDuration?: number; longBreakDuration?: number }): void;
}

/** The app's modal frame (backdrop, focus trap, Escape), handed in by the app layer. */
export type DialogFrame = ComponentType<{ titleId: string; onClose(): void; className?: string; children: ReactNode }>;
