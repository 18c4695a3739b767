import { defineConfig } from 'vitest/config';

// Drives the built dist/ in the system Chromium; `npm run build` must have run first.
// One retry: a real browser against a real service on a loaded CI machine now and then misses
// a deadline; a retried test is named in the report, so a pattern still shows.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.test.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    retry: 1,
  },
});
