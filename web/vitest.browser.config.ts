import { defineConfig } from 'vitest/config';

// Drives the built dist/ in the system Chromium; `npm run build` must have run first.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.test.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
