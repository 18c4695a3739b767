// Context merged under every report; this program adds none of its own.
const globalContext: Record<string, unknown> = {};

/** Reports an error with what is known about where it happened. */
export function trackError(error: unknown, context: Record<string, unknown> = {}): void {
  const message = error instanceof Error ? error.message : String(error);
  console.error('[trackError]', message, { ...globalContext, ...context });
}

/** Reports uncaught errors and unhandled promise rejections of this window. */
export function installErrorReporting(): void {
  window.addEventListener('error', (event) => {
    trackError(event.error ?? new Error(event.message), {
      type: 'window.error',
      filename: event.filename,
      lineno: event.lineno,
      colno: event.colno,
    });
  });
  window.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason instanceof Error ? event.reason : new Error(String(event.reason));
    trackError(reason, { type: 'unhandledrejection' });
  });
}
