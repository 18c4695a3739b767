import { nativeShell } from '../lib/native';

// The one place that knows the default; the native build passes its own value.
const BUILD_SERVICE_URL = import.meta.env.VITE_CORVANE_SERVICE_URL || 'http://127.0.0.1:8787';

/** The service base URL without a trailing slash: the shell's effective value, else the build's. */
export function serviceBaseUrl(): string {
  return (nativeShell()?.serviceUrl || BUILD_SERVICE_URL).replace(/\/+$/, '');
}
