const NOT_NETWORK = ['登录已过期', 'unauthorized', 'forbidden'];
const NETWORK = [
  'network error', 'failed to fetch', 'error sending request', 'connection', 'offline', 'dns', 'unreachable', 'timed out', 'timeout',
];

/** Whether a thrown value means the service could not be reached (as opposed to a refusal). */
export function isNetworkFailure(error: unknown): boolean {
  if (!(error instanceof Error) || !error.message) return false;
  const message = error.message.toLowerCase();
  if (NOT_NETWORK.some((text) => message.includes(text))) return false;
  return NETWORK.some((text) => message.includes(text));
}

/** An id for a record made while offline. */
export function makeLocalId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const now = Date.now();
  return `offline-${now}-${now.toString(36).slice(-6)}`;
}
