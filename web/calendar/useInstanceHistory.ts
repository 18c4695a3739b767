import { useAuthStore } from '../lib/account/authStore';
import { useInstanceHistory as useHistory } from '../lib/recurringInstances';
import type { CalendarTask } from './calendarModel';

/** The key of the set of recurring tasks: their ids, sorted and joined with ",". */
export const recurringKey = (tasks: readonly CalendarTask[]) =>
  tasks
    .filter((t) => t.recurrenceRule != null)
    .map((t) => t.id)
    .sort()
    .join(',');

/**
 * The completed and skipped occurrence days of the recurring tasks, loaded from the service's
 * history when the page opens and whenever the set of recurring tasks changes.
 */
export function useInstanceHistory(tasks: readonly CalendarTask[]) {
  // On a first start the page may open before the session exists; a call without one would end it.
  const signedIn = useAuthStore((s) => Boolean(s.user));
  return useHistory(recurringKey(tasks), { logPrefix: '[CalendarPage]', ready: signedIn });
}
