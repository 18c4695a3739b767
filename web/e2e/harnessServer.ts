import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import react from '@vitejs/plugin-react';
import { build } from 'vite';
import { WEB_DIR } from './distPaths';
import { serveDirectory } from './staticServer';

/**
 * Builds the small page in `e2e/<name>/` for Chromium 102 into a temporary folder and serves
 * it; `stop` also removes the build.
 */
export async function serveHarness(name: string): Promise<{ url: string; stop: () => Promise<void> }> {
  const outDir = mkdtempSync(join(tmpdir(), `corvane-${name}-`));
  try {
    await build({
      configFile: false,
      root: join(WEB_DIR, 'e2e', name),
      base: '/',
      logLevel: 'error',
      plugins: [react()],
      build: { outDir, emptyOutDir: true, target: 'chrome102' },
    });
    const server = await serveDirectory(outDir);
    return {
      url: server.url,
      async stop() {
        await server.stop();
        rmSync(outDir, { recursive: true, force: true });
      },
    };
  } catch (error) {
    rmSync(outDir, { recursive: true, force: true });
    throw error;
  }
}
