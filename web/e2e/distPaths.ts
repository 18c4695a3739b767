import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const WEB_DIR = join(dirname(fileURLToPath(import.meta.url)), '..');
export const DIST_DIR = join(WEB_DIR, 'dist');
export const ARTIFACTS_DIR = join(WEB_DIR, 'test-results');

export function requireDist(): void {
  if (!existsSync(join(DIST_DIR, 'index.html'))) {
    throw new Error(`no build in ${DIST_DIR}: run "npm run build" first`);
  }
}

// Debian's own build; tests never download a browser.
export const CHROMIUM = '/usr/bin/chromium';

export function requireChromium(): void {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: apt-get install chromium`);
}
