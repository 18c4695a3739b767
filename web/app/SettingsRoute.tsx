import { usePomodoroStore } from '../pomodoro/pomodoroStore';
import { SettingsPage } from '../settings/SettingsPage';
import { ModalShell } from './account/ModalShell';

// The settings feature gets the pomodoro store and the dialog frame from here: a feature never
// imports another one. Loaded lazily (see AppRoutes).

export function SettingsRoute() {
  const focusDuration = usePomodoroStore((s) => s.focusDuration);
  const shortBreakDuration = usePomodoroStore((s) => s.shortBreakDuration);
  const longBreakDuration = usePomodoroStore((s) => s.longBreakDuration);
  return (
    <SettingsPage
      pomodoro={{
        focusDuration,
        shortBreakDuration,
        longBreakDuration,
        updateSettings: (changes) => usePomodoroStore.getState().updateSettings(changes),
      }}
      DialogFrame={ModalShell}
    />
  );
}
