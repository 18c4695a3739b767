import { SIGNED_OUT, useAuthStore } from '../lib/account/authStore';
import { api } from '../lib/api/client';
import { SESSION_EXPIRED } from '../lib/api/ApiClient';
import { toast, TOAST_TYPES, useToastStore, type ToastType } from '../lib/toast';
import { dispatchWindowEvent, WINDOW_EVENTS } from '../lib/windowEvents';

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

/** "corvane:auth-error": the session could not be renewed, so sign out and ask to sign in. */
export async function endExpiredSession(): Promise<void> {
  toast.error(SESSION_EXPIRED);
  await api.clearTokens();
  useAuthStore.setState(SIGNED_OUT);
  dispatchWindowEvent(WINDOW_EVENTS.openLogin);
}
