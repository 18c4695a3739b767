// The reference service as a second client sees it: plain HTTP calls with a bearer token, and
// the e-mail codes it wrote to its outbox.
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { waitFor } from './wait.mjs';

// The envelope's data, or an Error with the service's message.
export async function serviceCall(serviceUrl, method, route, { token, body } = {}) {
  const response = await fetch(`${serviceUrl}/api/v1${route}`, {
    method,
    headers: {
      ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const envelope = await response.json();
  if (envelope.code !== 200) throw new Error(`${method} ${route}: ${response.status} ${envelope.message}`);
  return envelope.data;
}

// The newest code mailed to `email` after `since` (ms since the epoch).
export function mailedCode(serviceDataDir, email, { since = 0 } = {}) {
  const outbox = path.join(serviceDataDir, 'outbox');
  return waitFor(
    async () => {
      const names = (await readdir(outbox).catch(() => [])).filter((name) => name.endsWith('.eml')).sort().reverse();
      for (const name of names) {
        if (Number(name.split('-')[0]) < since) break;
        const text = await readFile(path.join(outbox, name), 'utf8');
        if (text.includes(`\r\nTo: ${email}\r\n`) || text.startsWith(`To: ${email}\r\n`) || text.includes(`To: ${email}\r\n`)) {
          return text.match(/验证码是 (\d{6})/)?.[1];
        }
      }
      return undefined;
    },
    { what: `a code mailed to ${email} in ${outbox}` },
  );
}

// The access token the app holds for this run, read through the shell as the app reads it.
export async function appAccessToken(page) {
  const stored = await page.evaluate(`__CORVANE_NATIVE__.invoke('read_secret', { key: 'corvane_access_token' })`);
  if (typeof stored !== 'string') return null;
  try {
    const decoded = JSON.parse(stored);
    return typeof decoded === 'string' ? decoded : stored;
  } catch {
    return stored;
  }
}
