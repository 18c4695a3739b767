// Registers lib/native/system-browser.mjs as an app instance's default web browser, the way a
// desktop does it: a desktop entry for the http and https schemes and the user's mimeapps.list.
import { appendFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { E2E_DIR } from './paths.mjs';
import { waitFor } from './wait.mjs';

const ENTRY = 'corvane-e2e-browser.desktop';
const SCRIPT = path.join(E2E_DIR, 'lib/native/system-browser.mjs');

export async function installSystemBrowser(dirs, { recordOnly = false } = {}) {
  const applications = path.join(dirs.dataHome, 'applications');
  await mkdir(applications, { recursive: true });
  await writeFile(
    path.join(applications, ENTRY),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=E2E Browser',
      `Exec=${process.execPath} ${SCRIPT} %u`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;',
      'NoDisplay=true',
      '',
    ].join('\n'),
  );
  await appendFile(
    path.join(dirs.configHome, 'mimeapps.list'),
    `[Default Applications]\nx-scheme-handler/http=${ENTRY}\nx-scheme-handler/https=${ENTRY}\n`,
  );
  const dir = path.join(dirs.home, 'system-browser');
  await mkdir(dir, { recursive: true });
  if (recordOnly) await writeFile(path.join(dir, 'record-only'), '');
  const logFile = path.join(dir, 'opened.log');
  const lines = async () => (await readFile(logFile, 'utf8').catch(() => '')).split('\n').filter(Boolean);
  return {
    lines,
    // The first line of `kind` ("open", "redirect", "page", "app-link", "error"), without its kind.
    async waitFor(kind, { timeout = 20_000 } = {}) {
      let seen = [];
      return waitFor(
        async () => {
          seen = await lines();
          return seen.find((line) => line.startsWith(`${kind} `))?.slice(kind.length + 1);
        },
        { what: () => `the browser to log "${kind}" (it logged ${JSON.stringify(seen)})`, timeout },
      );
    },
  };
}
