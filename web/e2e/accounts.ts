import { execFile } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { BrowserContext } from 'playwright-core';
import { SERVICE_BINARY, type RunningService } from './service';

// Accounts of the reference service made the way people and operators make them: an e-mail
// code from the service's outbox, a password set with it, the operator's grant command.

export interface SignedIn {
  accessToken: string;
  refreshToken: string;
  user: { id: string; role: string; email: string | null };
}

/** One call with an optional token and JSON body; the envelope's data, or an Error with its message. */
export async function call<T = unknown>(service: RunningService, method: string, path: string, body?: unknown, token?: string): Promise<T> {
  const response = await fetch(`${service.url}/api/v1${path}`, {
    method,
    headers: {
      ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const envelope = (await response.json()) as { code: number; message: string; data: T };
  if (envelope.code !== 200) throw new Error(`${method} ${path}: ${envelope.code} ${envelope.message}`);
  return envelope.data;
}

/** Waits until `probe` answers something other than undefined. */
export async function eventually<T>(what: string, probe: () => Promise<T | undefined>, timeoutMs = 15_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** The newest code mailed to `email` since `since` (ms since the epoch), from the service's outbox. */
export function mailedCode(service: RunningService, email: string, since: number): Promise<string> {
  const outbox = join(service.dataDir, 'outbox');
  return eventually(`a code mailed to ${email}`, async () => {
    const names = (await readdir(outbox).catch(() => [] as string[])).filter((name) => name.endsWith('.eml')).sort().reverse();
    for (const name of names) {
      if (Number(name.split('-')[0]) < since) break;
      const text = await readFile(join(outbox, name), 'utf8');
      if (text.includes(`To: ${email}\r\n`)) return /验证码是 (\d{6})/.exec(text)?.[1];
    }
    return undefined;
  });
}

export const signInWithPassword = (service: RunningService, email: string, password: string) =>
  call<SignedIn>(service, 'POST', '/auth/email/login-password', { email, password, deviceId: randomUUID() });

/** A new e-mail account with a password, set with a mailed code; signed in once, with `nickname` when given. */
export async function passwordAccount(service: RunningService, email: string, password: string, nickname?: string): Promise<SignedIn> {
  const since = Date.now() - 1000;
  await call(service, 'POST', '/auth/email/send-code', { email });
  const code = await mailedCode(service, email, since);
  await call(service, 'POST', '/auth/password/set', { email, code, password });
  const signedIn = await signInWithPassword(service, email, password);
  if (nickname) await call(service, 'PATCH', '/users/me', { nickname }, signedIn.accessToken);
  return signedIn;
}

/** The operator's command beside the running service. */
export async function grantAdmin(service: RunningService, email: string): Promise<void> {
  if (!SERVICE_BINARY) throw new Error('reference service not built');
  await promisify(execFile)(SERVICE_BINARY, ['admin', 'grant', email, '--data-dir', service.dataDir]);
}

/** A new guest of the service, as a first start makes one. */
export const guestAccount = (service: RunningService) => call<SignedIn>(service, 'POST', '/auth/guest', { deviceId: randomUUID() });

/**
 * The pages of `context` start with this session stored, the tokens and the account as the app
 * keeps them, as after a restart of a signed-in app. Only into an empty store: a renewal
 * written since is kept across a reload.
 */
export async function restoreSession(context: BrowserContext, session: SignedIn): Promise<void> {
  await context.addInitScript(
    ([access, refresh, user]) => {
      if (localStorage.getItem('web:corvane_refresh_token') !== null) return;
      localStorage.setItem('web:corvane_refresh_token', JSON.stringify(refresh));
      localStorage.setItem('web:corvane_access_token', JSON.stringify(access));
      localStorage.setItem('corvane-client-state', JSON.stringify({ records: { 'auth.user': user }, queue: [] }));
    },
    [session.accessToken, session.refreshToken, session.user] as const,
  );
}
