import { api } from './client';

export const pomodoroApi = {
  /** `duration` is the focus length in seconds. */
  create: (duration: number) => api.post<{ id: string }>('/pomodoros', { duration }),
  complete: (pomodoroId: string) => api.post<void>(`/pomodoros/${pomodoroId}/complete`),
};
