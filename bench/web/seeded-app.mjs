// The built web/dist (npm run build in web/) in headless Chromium, with the same 500 tasks
// (50 recurring daily) seeded in local storage and the service unreachable, so the offline
// layer keeps the seeded tasks. Shared by board-render.mjs and calendar-render.mjs.
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

export const web = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web');
const { chromium } = createRequire(join(web, 'package.json'))('playwright-core');
const DIST = join(web, 'dist');
export const TASKS = 500;
export const RECURRING = 50;
export const ROUNDS = 15;
// The first rounds warm the script engine and the style cache.
export const WARM_UP = 2;

function seeded(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

function buildTasks() {
  const random = seeded(7);
  const now = new Date();
  const at = (days, hour) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, hour).toISOString();
  const states = ['todo', 'todo', 'todo', 'in_progress', 'done', 'backlog'];
  const importances = ['high', 'medium', 'low'];
  return Array.from({ length: TASKS }, (_, i) => {
    const recurring = i < RECURRING;
    const dueIn = Math.floor(random() * 40) - 10;
    const state = recurring ? 'todo' : states[Math.floor(random() * states.length)];
    return {
      id: `b-${i.toString().padStart(4, '0')}`,
      title: `任务 ${i}：整理第${(i % 12) + 1}季度的报告并同步给团队`,
      description: random() < 0.5 ? `第 ${i} 条任务的说明` : null,
      startDate: recurring ? at(-Math.floor(random() * 5), 8) : random() < 0.4 ? at(dueIn - 2, 9) : null,
      dueDate: recurring ? at(-Math.floor(random() * 5), 9) : random() < 0.9 ? at(dueIn, 10 + (i % 8)) : null,
      duration: null, allDay: false, importance: importances[i % 3], taskState: state,
      recurrenceRule: recurring ? { freq: 'daily' } : null, recurrenceEnd: null, recurrenceCount: null,
      countdownType: null, countdownEnabled: i % 10 === 0, checklist: null, progress: i % 5 === 0 ? 40 : 0, isPinned: false,
      tags: random() < 0.5 ? ['工作', `项目${i % 7}`, '复盘'] : [], order: i, parentId: null, listId: null,
      userId: 'user-0001', completedAt: state === 'done' ? at(-1, 18) : null, deletedAt: null,
      createdAt: at(-30, 9), updatedAt: at(-1, 9), aiGenerated: false, aiMetadata: null, source: null,
    };
  });
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml', '.json': 'application/json' };

// Serves a build (web/dist unless told) on a loopback port; answers { origin, close }.
export async function serveDist(dist = DIST) {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`no build in ${dist}: run "npm run build" in web/ first`);
  const server = createServer((request, response) => {
    const path = join(dist, decodeURIComponent(new URL(request.url, 'http://x').pathname));
    if (!path.startsWith(dist + sep) || !existsSync(path) || !statSync(path).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[extname(path)] ?? 'application/octet-stream' });
    createReadStream(path).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// Debian's Chromium, headless.
export const launchChromium = () =>
  chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });

// The address the web UI was built to reach the service at.
export const BUILD_SERVICE_URL = 'http://127.0.0.1:8787';

// Serves the build (web/dist unless told), opens the settings page on the seeded tasks and hands
// the page to `run`; everything is closed again however `run` ends.
export async function withSeededApp(run, { dist: dir = DIST } = {}) {
  const dist = await serveDist(dir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    // No service: every call fails as a lost connection would.
    await page.route(`${BUILD_SERVICE_URL}/**`, (route) => route.abort('connectionrefused'));
    const snapshot = JSON.stringify({
      state: { tasks: buildTasks(), lists: [], trashedTasks: [], currentListId: null, searchQuery: '', priorityFilter: null },
      version: 0,
    });
    await page.addInitScript((value) => {
      if (!localStorage.getItem('corvane-task-store')) localStorage.setItem('corvane-task-store', value);
      // A returning user: the assistant's one-time guide was dismissed long ago.
      localStorage.setItem('corvane:ai-guide-seen', 'true');
    }, snapshot);
    await page.goto(`${dist.origin}/index.html#/settings`, { waitUntil: 'networkidle' });
    return await run(page);
  } finally {
    await browser.close();
    dist.close();
  }
}

// Switches to `hash` and resolves with the time until the frame after `selector` is in the
// document, with that frame's layout done (`ms`), and how many elements match `counted` in that
// frame (`count`). A page may draw what lies below the window's edge after its first frame: the
// same is given for the frame in which `allCount` elements are in (`allMs`, `allCount`), or, without
// `allCount`, the frame in which their number last changed before staying the same for half a second.
export const timeRoute = (page, hash, selector, counted = selector, allCount = 0) =>
  page.evaluate(
    ([hash, selector, counted, allCount]) =>
      new Promise((resolve) => {
        const start = performance.now();
        const laidOut = () => {
          void document.body.offsetHeight;
          return performance.now() - start;
        };
        const first = () => requestAnimationFrame(() => {
          const ms = laidOut();
          const count = document.querySelectorAll(counted).length;
          const result = { ms, count, allMs: ms, allCount: count };
          const next = () => {
            const count = document.querySelectorAll(counted).length;
            if (count !== result.allCount) Object.assign(result, { allMs: laidOut(), allCount: count });
            const done = allCount > 0 ? result.allCount >= allCount : performance.now() - start - result.allMs >= 500;
            if (done) resolve(result);
            else requestAnimationFrame(next);
          };
          next();
        });
        const observer = new MutationObserver(() => {
          if (document.querySelector(selector)) {
            observer.disconnect();
            first();
          }
        });
        observer.observe(document.body, { childList: true, subtree: true });
        location.hash = hash;
      }),
    [hash, selector, counted, allCount],
  );

// How many cards the board has once it has drawn everything (it draws what lies below the window's
// edge after its first frame), from the settings page and back to it.
export async function boardCardCount(page) {
  await timeRoute(page, '#/', '.board__columns [data-task-id]');
  const count = await page.evaluate(
    () =>
      new Promise((resolve) => {
        let last = -1;
        let since = performance.now();
        const check = () => {
          const now = document.querySelectorAll('[data-task-id]').length;
          if (now !== last) [last, since] = [now, performance.now()];
          if (performance.now() - since >= 2000) resolve(now);
          else setTimeout(check, 100);
        };
        check();
      }),
  );
  await backToSettings(page, '.board__columns');
  return count;
}

// Back to the settings page, until `gone` has left the document.
export async function backToSettings(page, gone) {
  await page.evaluate(() => (location.hash = '#/settings'));
  await page.waitForFunction((selector) => !document.querySelector(selector), gone);
}

export const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
export const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((p / 100) * values.length))];
