import { invokeCommand, nativeShell } from '../native';

// How this installation names itself to the service at sign-in, which "设备管理" then shows, and
// how that list reads names stored before the app sent one.

export const PRODUCT_NAME = 'Zorvik Corvane';
const SEPARATOR = ' · ';

type Table = ReadonlyArray<readonly [RegExp, string]>;

// iOS agents say "like Mac OS X" and Android ones "Linux": the narrower system first.
const SYSTEMS: Table = [
  [/Windows/, 'Windows'],
  [/iPhone|iPad/, 'iOS'],
  [/Mac OS X|Macintosh/, 'macOS'],
  [/Android/, 'Android'],
  [/CrOS/, 'ChromeOS'],
  [/Linux/, 'Linux'],
];
// Edge and Chrome agents name Safari too.
const BROWSERS: Table = [
  [/Edg\//, 'Edge'],
  [/Firefox\//, 'Firefox'],
  [/Chrome\//, 'Chrome'],
  [/Safari\//, 'Safari'],
];

const firstOf = (text: string, table: Table) => table.find(([pattern]) => pattern.test(text))?.[1];
const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** "Zorvik Corvane · Chrome 浏览器 · Linux" from a user-agent text; the app's own web view is "桌面端". */
export function nameFromUserAgent(userAgent: string): string {
  const client = /QtWebEngine\//.test(userAgent) ? '桌面端' : `${firstOf(userAgent, BROWSERS) ?? ''} 浏览器`.trim();
  return [PRODUCT_NAME, client, firstOf(userAgent, SYSTEMS)].filter(Boolean).join(SEPARATOR);
}

/** "Zorvik Corvane · Debian GNU/Linux 12 (bookworm) · desk-7" from the shell's description; null when it says nothing. */
export function nameFromShell(device: unknown): string | null {
  if (!device || typeof device !== 'object') return null;
  const { product, os, host } = device as Record<string, unknown>;
  const known = [text(os), text(host)].filter(Boolean);
  return known.length ? [text(product) || PRODUCT_NAME, ...known].join(SEPARATOR) : null;
}

async function describeThisDevice(): Promise<string> {
  if (nativeShell()) {
    try {
      const name = nameFromShell(await invokeCommand('describe_device'));
      if (name) return name;
    } catch (error) {
      // A shell without the command still gets a name, from its web view's agent.
      console.warn('[deviceName] describe_device failed:', error);
    }
  }
  return nameFromUserAgent(typeof navigator === 'undefined' ? '' : navigator.userAgent);
}

let named: Promise<string> | null = null;

/** This installation's name, asked of the shell once per window. */
export function deviceName(): Promise<string> {
  named ??= describeThisDevice();
  return named;
}

/** For tests. */
export function forgetDeviceName(): void {
  named = null;
}

/** The sign-in header; percent-encoded UTF-8, since header values carry only ASCII reliably. */
export async function deviceNameHeaders(): Promise<Record<string, string>> {
  return { 'X-Device-Name': encodeURIComponent(await deviceName()) };
}

/** What the device list shows for a stored name: sessions older than the header carry a user agent. */
export function shownDeviceName(stored: string): string {
  if (!/^Mozilla\/\d/.test(stored)) return stored;
  // All the desktop app's own HTTP client sent.
  if (stored.trim() === 'Mozilla/5.0') return `${PRODUCT_NAME}${SEPARATOR}桌面端`;
  return nameFromUserAgent(stored);
}
