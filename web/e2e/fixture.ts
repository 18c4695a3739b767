import { mkdirSync } from 'node:fs';
import type { Browser } from 'playwright-core';
import { launchChromium } from './browser';
import { ARTIFACTS_DIR, DIST_DIR, requireChromium, requireDist } from './distPaths';
import { SERVICE_BINARY, startService, type RunningService } from './service';
import { serveDirectory } from './staticServer';

export interface AppFixture {
  browser: Browser;
  server: Awaited<ReturnType<typeof serveDirectory>>;
  /** Absent when the reference service is not built. */
  service?: RunningService;
  stop(): Promise<void>;
}

/** The built web UI on a static server, Chromium, and the reference service when it is built. */
export async function startAppFixture(): Promise<AppFixture> {
  requireDist();
  requireChromium();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
  const server = await serveDirectory(DIST_DIR);
  const browser = await launchChromium();
  const service = SERVICE_BINARY ? await startService(server.url) : undefined;
  return {
    browser,
    server,
    service,
    stop: async () => {
      await browser.close();
      await server.stop();
      await service?.stop();
    },
  };
}
