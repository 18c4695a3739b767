const OFFLINE_HINTS = ['network error', 'failed to fetch', 'connection', 'offline'];

export const OFFLINE_TEXT = '当前离线，请检查网络连接后重试';

/** The banner text for a failed action: the offline hint, the error's message, or `fallback`. */
export function friendlyError(error: unknown, fallback: string): string {
  if (!(error instanceof Error)) return fallback;
  const message = error.message.toLowerCase();
  if (!navigator.onLine && OFFLINE_HINTS.some((hint) => message.includes(hint))) return OFFLINE_TEXT;
  return error.message || fallback;
}
