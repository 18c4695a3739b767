// One change to one task arriving from elsewhere (the service's live events, another window) while the
// board shows 500 tasks (50 recurring daily): the task's record is replaced in the store, then the
// page lays out again. Timed from the store update to the end of a forced layout, so it counts the
// script and the layout of the change; half the changes give a task a new title, half move it
// between today and tomorrow. Baseline in the same run: the same updates while the settings page is
// shown (the store and its snapshot, no board). Target: at most 16 ms per change (one frame), median
// and p95.
// Runs the app as seeded-app.mjs sets it up, from a build of its own that names the task store on
// the window (nothing else differs from web/dist).
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { RECURRING, TASKS, backToSettings, median, percentile, timeRoute, web, withSeededApp } from './seeded-app.mjs';

const CHANGES = Number(process.env.BENCH_CHANGES ?? 50);
const WARM_UP = 5;
const TARGET_MS = 16;
const STORE_GLOBAL = '__corvaneBenchTaskStore';

async function buildWithStoreOnWindow(outDir) {
  const { build } = await import(pathToFileURL(createRequire(join(web, 'package.json')).resolve('vite')).href);
  await build({
    root: web,
    configFile: join(web, 'vite.config.ts'),
    logLevel: 'error',
    build: { outDir, emptyOutDir: true },
    plugins: [
      {
        name: 'bench-task-store-on-window',
        transform(code, id) {
          if (id.endsWith('/web/tasks/taskStore.ts')) return `${code}\nwindow.${STORE_GLOBAL} = useTaskStore;\n`;
          return undefined;
        },
      },
    ],
  });
}

// In the page: `count` changes to the plain open tasks due today or tomorrow, each timed from the
// store update to the end of a forced layout, with a quiet frame before each.
function applyChanges([storeName, count]) {
  const store = window[storeName];
  const today = new Date();
  const near = [0, 1].map((n) => new Date(today.getFullYear(), today.getMonth(), today.getDate() + n).toDateString());
  const ids = store
    .getState()
    .tasks.filter((t) => !t.recurrenceRule && t.taskState !== 'done' && t.dueDate && near.includes(new Date(t.dueDate).toDateString()))
    .map((t) => t.id);
  const quietFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const shown = (id) => document.querySelector(`.board__columns article[data-task-id="${id}"]`);
  return (async () => {
    // The board draws what lies below the window's edge after its first frame: every card to change must be in.
    while (document.querySelector('.board__columns') && !ids.every(shown)) await quietFrame();
    const times = [];
    let unseen = 0;
    for (let i = 0; i < count; i++) {
      await quietFrame();
      const id = ids[i % ids.length];
      const task = store.getState().tasks.find((t) => t.id === id);
      let changed;
      if (i % 2 === 0) changed = { ...task, title: `${task.title.replace(/ · \d+$/, '')} · ${i}` };
      else {
        // Between today and tomorrow, at the same clock time.
        const due = new Date(task.dueDate);
        const shift = due.toDateString() === near[0] ? 1 : 0;
        due.setFullYear(today.getFullYear(), today.getMonth(), today.getDate() + shift);
        changed = { ...task, dueDate: due.toISOString() };
      }
      const start = performance.now();
      store.setState(({ tasks }) => ({ tasks: tasks.map((t) => (t.id === id ? changed : t)) }));
      // React draws a store update in a microtask queued before this one.
      await Promise.resolve();
      void document.body.offsetHeight;
      times.push(performance.now() - start);
      if (!document.querySelector('.board__columns')) continue;
      const card = shown(id);
      if (!card || !card.textContent.includes(changed.title)) unseen += 1;
    }
    return { times, unseen, tasks: ids.length };
  })();
}

const outDir = mkdtempSync(join(tmpdir(), 'corvane-bench-board-'));
let board;
let settings;
try {
  await buildWithStoreOnWindow(outDir);
  await withSeededApp(
    async (page) => {
      settings = await page.evaluate(applyChanges, [STORE_GLOBAL, CHANGES + WARM_UP]);
      await timeRoute(page, '#/', '.board__columns [data-task-id]');
      board = await page.evaluate(applyChanges, [STORE_GLOBAL, CHANGES + WARM_UP]);
      await backToSettings(page, '.board__columns');
    },
    { dist: outDir },
  );
} finally {
  rmSync(outDir, { recursive: true, force: true });
}

if (board.tasks === 0) throw new Error('no plain open task due today or tomorrow to change');
if (board.unseen > 0) throw new Error(`${board.unseen} changes were not on the board after the update`);
const boardTimes = board.times.slice(WARM_UP);
const settingsTimes = settings.times.slice(WARM_UP);
const boardMedian = median(boardTimes);
const boardP95 = percentile(boardTimes, 95);
const ratio = boardMedian / median(settingsTimes);
console.log(`one task changed from elsewhere, ${TASKS} tasks (${RECURRING} daily) on the board, ${CHANGES} changes (new title / other day)`);
console.log(`  settings page (no board)   median ${median(settingsTimes).toFixed(1)} ms   p95 ${percentile(settingsTimes, 95).toFixed(1)} ms`);
console.log(`  board, script + layout     median ${boardMedian.toFixed(1)} ms   p95 ${boardP95.toFixed(1)} ms`);
console.log(`  ratio board / no board ${ratio.toFixed(2)}x`);
const verdict = (ms) => (ms <= TARGET_MS ? 'within target' : 'OVER TARGET');
console.log(`  target <= ${TARGET_MS} ms per change: median ${verdict(boardMedian)}, p95 ${verdict(boardP95)}`);
