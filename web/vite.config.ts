/// <reference types="vitest/config" />
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// Qt WebEngine 6.4 embeds Chromium 102: nothing newer may reach the bundle.
const ENGINE = 'chrome102';

// Vendor chunks. index.html preloads those the main script imports (ui-runtime, state-stores);
// date-utils and lunar-calendar serve only lazily loaded pages (calendar, editor, quick entry),
// so a note window never evaluates them. A vendor module the main script imported would be
// pulled in with its whole chunk.
function chunkFor(id: string): string | undefined {
  if (!id.includes('/node_modules/')) return undefined;
  if (/\/node_modules\/(react|react-dom|scheduler|react-router|react-router-dom|cookie|set-cookie-parser)\//.test(id)) {
    return 'ui-runtime';
  }
  if (id.includes('/node_modules/date-fns/')) return 'date-utils';
  if (id.includes('/node_modules/lunar-javascript/')) return 'lunar-calendar';
  if (id.includes('/node_modules/zustand/')) return 'state-stores';
  return undefined;
}

export default defineConfig({
  plugins: [react()],
  esbuild: { target: ENGINE },
  optimizeDeps: { esbuildOptions: { target: ENGINE } },
  build: {
    target: ENGINE,
    cssTarget: ENGINE,
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 1024,
    rollupOptions: { output: { manualChunks: chunkFor } },
  },
  server: { port: 5173, strictPort: true },
  test: {
    environment: 'jsdom',
    include: ['app/**/*.test.{ts,tsx}', 'tasks/**/*.test.{ts,tsx}', 'lib/**/*.test.{ts,tsx}', 'components/**/*.test.tsx',
      'pomodoro/**/*.test.{ts,tsx}', 'calendar/**/*.test.{ts,tsx}', 'settings/**/*.test.{ts,tsx}',
      'assistant/**/*.test.{ts,tsx}', 'admin/**/*.test.{ts,tsx}'],
    setupFiles: ['lib/testing/setup.ts'],
    restoreMocks: true,
    unstubGlobals: true,
    unstubEnvs: true,
  },
});
