// Window-local events: heard only in the document that dispatches them.
export const WINDOW_EVENTS = {
  toast: 'corvane:toast',
  openLogin: 'corvane:open-login',
  authError: 'corvane:auth-error',
} as const;

export function dispatchWindowEvent(name: string, detail?: unknown): void {
  window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }));
}
