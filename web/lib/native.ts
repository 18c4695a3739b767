// The global that the desktop shell injects before any page script runs. Outside the
// shell (plain browser, tests) it is absent: commands resolve to null, listeners do nothing.

export interface NativeFetchInit {
  method?: string;
  headers?: Record<string, string> | [string, string][];
  body?: string | Uint8Array | ArrayBuffer | Blob | FormData | URLSearchParams;
  signal?: AbortSignal;
}

/** The shell's HTTP client: a standard streaming Response, or a TypeError saying what failed. */
export type NativeFetch = (url: string, init?: NativeFetchInit) => Promise<Response>;

export interface CorvaneNative {
  label: string;
  serviceUrl: string;
  version: string;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  platform(operation: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  emit(event: string, payload?: unknown): Promise<void>;
  /** Present in shells that carry the native HTTP client. */
  fetch?: NativeFetch;
}

declare global {
  interface Window {
    __CORVANE_NATIVE__?: CorvaneNative;
  }
}

export function nativeShell(): CorvaneNative | undefined {
  return typeof window === 'undefined' ? undefined : window.__CORVANE_NATIVE__;
}

/** Calls one of the shell's commands by its snake_case name. */
export function invokeCommand(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const shell = nativeShell();
  return shell ? shell.invoke(command, args) : Promise.resolve(null);
}

/** Calls a permission-checked platform operation such as "window.minimize". */
export function platformOperation(operation: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const shell = nativeShell();
  return shell ? shell.platform(operation, args) : Promise.resolve(null);
}

/** Subscribes to an event the shell broadcasts to every window; returns the unsubscribe. */
export function listenNative(event: string, handler: (payload: unknown) => void): () => void {
  const shell = nativeShell();
  return shell ? shell.listen(event, handler) : () => {};
}
