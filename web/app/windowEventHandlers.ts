import { isGuest, SIGNED_OUT, useAuthStore } from '../lib/account/authStore';
import { api } from '../lib/api/client';
import { SESSION_EXPIRED } from '../lib/api/ApiClient';
import { toast, TOAST_TYPES, useToastStore, type ToastType } from '../lib/toast';
import { dispatchWindowEvent, WINDOW_EVENTS } from '../lib/windowEvents';
import { useTaskStore } from '../tasks/taskStore';

const EVENT_TOAST_MS = 3000;

interface ToastDetail {
  message?: unknown;
  type?: unknown;
  duration?: unknown;
}

/** "corvane:toast": shows it, and for errors and warnings also raises a desktop notification. */
export function showToastFromEvent(event: Event): void {
  const detail = ((event as CustomEvent).detail ?? {}) as ToastDetail;
  if (typeof detail.message !== 'string' || detail.message === '') return;
  const type = (detail.type ?? 'info') as ToastType;
  if (!TOAST_TYPES.includes(type)) return;
  const duration = typeof detail.duration === 'number' ? detail.duration : EVENT_TOAST_MS;
  useToastStore.getState().addToast(type, detail.message, duration);
  if (type === 'error' || type === 'warning') {
    window.electronAPI?.sendNativeNotification('Corvane', detail.message).catch(() => undefined);
  }
}

/** Ends an account's session: tell the user once, forget it, and ask to sign in. */
async function endAccountSession(): Promise<void> {
  toast.error(SESSION_EXPIRED);
  await api.clearTokens();
  useAuthStore.setState(SIGNED_OUT);
  dispatchWindowEvent(WINDOW_EVENTS.openLogin);
}

// A guest has nothing to sign in with: it becomes the service's guest of this device again.
async function renewGuestSession(): Promise<void> {
  await api.clearTokens();
  await useAuthStore.getState().guestLogin();
  // A refused guest (not an unreachable service, which gives the local guest) has no session left.
  if (useAuthStore.getState().error) return endAccountSession();
  await useTaskStore.getState().loadFromApi();
}

/**
 * "corvane:auth-error": every request refused during one failed renewal reports it, so the
 * first ends the session and the rest are ignored until someone is signed in again.
 */
export function createSessionEndHandler(): { onAuthError(): Promise<void>; dispose(): void } {
  let ended = false;
  const dispose = useAuthStore.subscribe(({ user }, previous) => {
    if (user && user !== previous.user) ended = false;
  });
  const onAuthError = async () => {
    if (ended) return;
    ended = true;
    await (isGuest(useAuthStore.getState().user) ? renewGuestSession() : endAccountSession());
  };
  return { onAuthError, dispose };
}
