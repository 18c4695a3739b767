import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { WEB_DIR } from './distPaths';

// Where the CMake builds put the reference service.
const CANDIDATES = [process.env.CORVANE_SERVICE_BIN ?? join(WEB_DIR, '..', 'build', 'service', 'corvane-service')];

export const SERVICE_BINARY = CANDIDATES.find((path) => existsSync(path));
export const MISSING_SERVICE = `reference service not built (looked for ${CANDIDATES.join(', ')})`;

/** The service address the web UI was built for; pages are pointed at the test's own service. */
export const BUILD_SERVICE_URL = 'http://127.0.0.1:8787';

export interface RunningService {
  url: string;
  /** Its database, and the outbox where it writes the mail it sends. */
  dataDir: string;
  stop(): Promise<void>;
}

/** Starts the reference service on a free loopback port with a fresh data directory. */
export async function startService(allowedOrigin: string): Promise<RunningService> {
  if (!SERVICE_BINARY) throw new Error(MISSING_SERVICE);
  const dataDir = mkdtempSync(join(tmpdir(), 'corvane-web-e2e-'));
  const child: ChildProcess = spawn(
    SERVICE_BINARY,
    ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--cors-origin', allowedOrigin, '--quiet'],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  const url = await new Promise<string>((resolve, reject) => {
    let output = '';
    const onData = (chunk: Buffer) => {
      output += chunk.toString();
      const match = /corvane-service listening on (\S+)/.exec(output);
      if (match) resolve(`http://${match[1]}`);
    };
    child.stdout?.on('data', onData);
    child.stderr?.on('data', onData);
    child.once('error', (error) => reject(new Error(`corvane-service could not start: ${error.message}`)));
    child.once('exit', (code) => reject(new Error(`corvane-service exited with ${code}: ${output}`)));
  });
  return {
    url,
    dataDir,
    stop: async () => {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/**
 * Sends the requests of a page (or of every page of a context) for the built-in service
 * address to `target()`, the running test service, or refuses the connection while it
 * answers null (a stopped service).
 */
// `route.fetch` reads a whole body, which the live event stream never ends: it is answered here as
// by a service with nothing to announce (caught up, then back in a minute).
const LIVE_EVENTS = `${BUILD_SERVICE_URL}/api/v1/events`;
const QUIET_LIVE_EVENTS = 'retry: 60000\n\nevent: ready\ndata: {"version":0}\n\n';

export async function routeService(page: Page | BrowserContext, target: () => string | null): Promise<void> {
  await page.route(`${BUILD_SERVICE_URL}/**`, async (route) => {
    const base = target();
    if (!base) {
      await route.abort('connectionrefused');
      return;
    }
    const request = route.request();
    if (request.method() === 'GET' && request.url() === LIVE_EVENTS) {
      const origin = request.headers().origin;
      await route
        .fulfill({
          status: 200,
          headers: { 'Content-Type': 'text/event-stream; charset=utf-8', ...(origin ? { 'Access-Control-Allow-Origin': origin } : {}) },
          body: QUIET_LIVE_EVENTS,
        })
        .catch(() => undefined);
      return;
    }
    const url = base + route.request().url().slice(BUILD_SERVICE_URL.length);
    let response;
    try {
      response = await route.fetch({ url });
    } catch {
      // The service stopped meanwhile, or the page went away; the latter needs no answer.
      await route.abort('connectionrefused').catch(() => undefined);
      return;
    }
    await route.fulfill({ response }).catch(() => undefined);
  });
}

/** One call to the service from the test itself, unwrapping the envelope. */
export async function callService<T = unknown>(
  service: RunningService,
  method: string,
  path: string,
  token?: string,
): Promise<T> {
  const response = await fetch(`${service.url}/api/v1${path}`, {
    method,
    headers: token ? { Authorization: `Bearer ${token}` } : {},
  });
  const body = (await response.json()) as { code: number; message: string; data: T };
  if (body.code !== 200) throw new Error(`${method} ${path}: ${body.code} ${body.message}`);
  return body.data;
}
