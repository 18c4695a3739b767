// Start-up time and memory of corvane against a bare Qt WebEngine window, in one run on a
// private Xvfb display with openbox. Prints a table; judging the figures is left to people.
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Page } from '../tests/e2e/lib/cdp.mjs';
import { Desktop } from '../tests/e2e/lib/desktop.mjs';
import { isMainPage, isStickyPage } from '../tests/e2e/lib/routes.mjs';
import { sleep, waitFor } from '../tests/e2e/lib/wait.mjs';
import { treePssMb } from './pss.mjs';

const BENCH_DIR = path.dirname(fileURLToPath(import.meta.url));
const REPS = Number(process.env.BENCH_REPS ?? 5);
const STICKIES = 10;
// What one more pinned note may cost; the windows share one renderer process.
const PSS_PER_STICKY_TARGET_MB = 12;
const SETTLE_MS = Number(process.env.BENCH_SETTLE_MS ?? 4_000);
const BASELINE_BIN =
  process.env.CORVANE_BENCH_BASELINE ?? path.join(BENCH_DIR, '../build/bench/corvane-bench-baseline');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const programs = {
  baseline: { binary: BASELINE_BIN, isDocument: () => true },
  corvane: { binary: undefined, isDocument: isMainPage },
};

// Milliseconds from spawn until the window's document reports readyState "complete",
// observed the same way for both programs: through the DevTools port.
async function launchUntilLoaded(desktop, program, dirs) {
  const { binary, isDocument } = programs[program];
  const app = await desktop.launch({ binary, dirs });
  const target = await waitFor(
    async () => {
      app.assertRunning(`${program} showed a document`);
      return (await app.pages()).find(isDocument);
    },
    { what: `${program}'s document target`, timeout: 60_000, interval: 10 },
  );
  const page = await Page.attach(app.port, target);
  await waitFor(() => page.evaluate(`document.readyState === 'complete'`), {
    what: `${program}'s document to load`,
    timeout: 60_000,
    interval: 10,
  });
  const ms = Date.now() - app.spawnedAt;
  return { app, page, ms };
}

async function settledPss(app) {
  await sleep(SETTLE_MS);
  const samples = [];
  for (let i = 0; i < 3; i += 1) {
    samples.push(await treePssMb(app.group.pid));
    await sleep(500);
  }
  return { mb: median(samples.map((s) => s.mb)), processes: samples.at(-1).processes };
}

async function startupTimes(desktop) {
  const dirs = { baseline: await desktop.newDirs(), corvane: await desktop.newDirs() };
  const times = { baseline: [], corvane: [] };
  // Round 0 warms the disk cache and creates each profile; it is not counted.
  for (let round = 0; round <= REPS; round += 1) {
    for (const program of ['baseline', 'corvane']) {
      const { app, page, ms } = await launchUntilLoaded(desktop, program, dirs[program]);
      await page.close();
      await app.stop();
      if (round > 0) times[program].push(ms);
      process.stderr.write(`bench: ${program} round ${round}: ${ms} ms\n`);
    }
  }
  return times;
}

async function memory(desktop) {
  const base = await launchUntilLoaded(desktop, 'baseline');
  const baseline = await settledPss(base.app);
  await base.page.close();
  await base.app.stop();

  const { app, page } = await launchUntilLoaded(desktop, 'corvane');
  await page.close();
  const main = await app.mainPage();
  const alone = await settledPss(app);
  for (let i = 0; i < STICKIES; i += 1) {
    await main.evaluate(`window.electronAPI.createStickyWindow('bench-${i}')`);
    const sticky = await app.attach(isStickyPage(`bench-${i}`), { what: `sticky window ${i}` });
    await sticky.close();
  }
  const withStickies = await settledPss(app);
  await app.stop();
  return { baseline, alone, withStickies };
}

const fmt = (value, digits = 0) => (value === undefined ? '-' : value.toFixed(digits));

function report({ times, mem }) {
  const start = { baseline: median(times.baseline), corvane: median(times.corvane) };
  const perSticky = (mem.withStickies.mb - mem.alone.mb) / STICKIES;
  const rows = [
    [
      'start-up to document loaded (ms)',
      fmt(start.baseline),
      fmt(start.corvane),
      `${fmt(start.corvane / start.baseline, 2)}x`,
      '<= 1.30x',
    ],
    [
      'PSS, one window (MB)',
      fmt(mem.baseline.mb, 1),
      fmt(mem.alone.mb, 1),
      `${fmt(mem.alone.mb / mem.baseline.mb, 2)}x`,
      '',
    ],
    [`PSS, main + ${STICKIES} sticky windows (MB)`, '-', fmt(mem.withStickies.mb, 1), '', ''],
    [
      `PSS of the ${STICKIES} sticky windows (MB)`,
      '-',
      fmt(mem.withStickies.mb - mem.alone.mb, 1),
      '',
      `<= ${STICKIES * PSS_PER_STICKY_TARGET_MB}`,
    ],
    ['PSS per extra sticky window (MB)', '-', fmt(perSticky, 1), '', `<= ${PSS_PER_STICKY_TARGET_MB}`],
    [
      'processes in the tree (alone / with stickies)',
      String(mem.baseline.processes),
      `${mem.alone.processes} / ${mem.withStickies.processes}`,
      '',
      '',
    ],
  ];
  const header = ['', 'baseline', 'corvane', 'ratio', 'target'];
  const widths = header.map((_, c) => Math.max(...[header, ...rows].map((r) => r[c].length)));
  const line = (r) => r.map((cell, c) => (c === 0 ? cell.padEnd(widths[c]) : cell.padStart(widths[c]))).join('  ');
  console.log(
    `corvane bench: median of ${REPS} start-ups each (after one warm-up), Xvfb 1920x1080 + openbox, --disable-gpu`,
  );
  console.log(line(header));
  for (const r of rows) console.log(line(r));
  console.log(`start-up runs (ms): baseline ${times.baseline.join(' ')}; corvane ${times.corvane.join(' ')}`);
  return {
    startMs: start,
    startRatio: start.corvane / start.baseline,
    pssMb: mem,
    pssPerStickyMb: perSticky,
    runs: times,
  };
}

const desktop = new Desktop('bench', { artifactsDir: path.join(BENCH_DIR, 'out/run') });
try {
  await desktop.start();
  const times = await startupTimes(desktop);
  const mem = await memory(desktop);
  const results = report({ times, mem });
  await writeFile(path.join(BENCH_DIR, 'out/results.json'), `${JSON.stringify(results, null, 2)}\n`);
} finally {
  await desktop.stop();
}
