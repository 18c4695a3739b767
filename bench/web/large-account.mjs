// Start to a usable board for an account of 20,000 tasks against the same start with 50 tasks, in
// one run: the real service (build/service/corvane-service) with two accounts seeded in its
// SQLite file, and the built web/dist in headless Chromium signed in to one of them. Usable: the
// card of the account's newest open task is drawn. Both accounts are mostly done tasks, as an
// account that has been used for years is: 50 = 30 done + 20 open; 20,000 = 19,800 done + 200 open.
// A first start has no stored snapshot and loads the service's pages; a warm start is a
// returning user's, with the snapshot the previous start left.
// Target: the large account starts within 2x the small one's time, both ways (medians).
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { BUILD_SERVICE_URL, launchChromium, median, serveDist } from './seeded-app.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const SERVICE = process.env.CORVANE_SERVICE_BIN ?? join(ROOT, 'build', 'service', 'corvane-service');
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 7);
const MAX_RATIO = 2;
const ACCOUNTS = [
  { name: 'small', tasks: 50, open: 20 },
  { name: 'large', tasks: 20_000, open: 200 },
];
const NEWEST = '最新的任务';
const STORED_AT_MOST = 2000;

async function startService(dataDir, corsOrigin) {
  const child = spawn(SERVICE, ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--cors-origin', corsOrigin, '--quiet'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  // Also when this script fails: the service must not outlive it.
  process.once('exit', () => child.kill('SIGTERM'));
  const lines = createInterface({ input: child.stdout });
  for await (const line of lines) {
    const match = /corvane-service listening on (\S+)/.exec(line);
    if (match) return { url: `http://${match[1]}`, stop: () => new Promise((done) => (child.once('exit', done), child.kill('SIGTERM'))) };
  }
  throw new Error(`${SERVICE} ended before it was listening`);
}

async function call(service, method, path, { token, body } = {}) {
  const response = await fetch(`${service.url}/api/v1${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const envelope = await response.json();
  if (envelope.code !== 200) throw new Error(`${method} ${path}: ${envelope.message}`);
  return envelope.data;
}

// The rows go straight into the service's SQLite file: 20,000 requests would take minutes. The
// oldest are the done ones; the newest open task is the last created, due today.
function seed(dbPath, userId, { tasks, open }) {
  const script = `
import sqlite3, sys, uuid, datetime
db, user, count, open_count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
now = datetime.datetime.now(datetime.timezone.utc)
iso = lambda t: t.strftime('%Y-%m-%dT%H:%M:%S.') + f'{t.microsecond // 1000:03d}Z'
today = datetime.datetime.now().replace(hour=23, minute=0, second=0, microsecond=0).astimezone(datetime.timezone.utc)
rows = []
for i in range(count):
    created = now - datetime.timedelta(minutes=(count - i) * 30)
    done = i < count - open_count
    newest = i == count - 1
    due = None if done else iso(today if newest else today + datetime.timedelta(days=(i % 40) - 10))
    title = ${JSON.stringify(NEWEST)} if newest else f'任务 {i}：整理第{i % 12 + 1}季度的报告并同步给团队'
    rows.append((str(uuid.uuid4()), user, title, '说明' if i % 2 else None, due, 'done' if done else 'todo',
                 float(i), iso(created + datetime.timedelta(minutes=10)) if done else None, iso(created), iso(created)))
con = sqlite3.connect(db, timeout=30)
con.executemany('INSERT INTO tasks (id, user_id, title, description, due_date, task_state, sort_order, completed_at, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?)', rows)
con.commit()
`;
  const result = spawnSync('python3', ['-c', script, dbPath, userId, String(tasks), String(open)], { stdio: 'inherit' });
  if (result.status !== 0) throw new Error('seeding the accounts failed');
}

// A context signed in to `account` as a returning user of this computer would be.
async function signedInContext(browser, service, account) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.route(`${BUILD_SERVICE_URL}/**`, async (route) => {
    try {
      const response = await route.fetch({ url: service.url + route.request().url().slice(BUILD_SERVICE_URL.length) });
      await route.fulfill({ response });
    } catch {
      // The context closed while the background load still asked for pages.
      await route.abort().catch(() => undefined);
    }
  });
  await context.addInitScript((values) => {
    if (localStorage.getItem('corvane_device_id')) return;
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
  }, {
    corvane_device_id: account.deviceId,
    'web:corvane_access_token': JSON.stringify(account.login.accessToken),
    'web:corvane_refresh_token': JSON.stringify(account.login.refreshToken),
    'corvane-auth-web': JSON.stringify({ state: { user: account.login.user }, version: 0 }),
    'corvane:ai-guide-seen': 'true',
  });
  return context;
}

// Milliseconds from the navigation's start to the frame in which the newest open task's card is drawn.
async function startToUsableBoard(page, origin) {
  await page.goto('about:blank');
  await page.goto(`${origin}/index.html#/`, { waitUntil: 'commit' });
  await page.waitForFunction(
    (title) => [...document.querySelectorAll('article.task-card .task-card__title')].some((element) => element.textContent === title),
    NEWEST,
    { polling: 'raf', timeout: 60_000 },
  );
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now()))));
}

// The background load has finished once the stored snapshot holds the whole account, or the bound.
const settled = (page, tasks) =>
  page.waitForFunction(
    (expected) => JSON.parse(localStorage.getItem('corvane-task-store') ?? '{}').state?.tasks?.length === expected,
    Math.min(tasks, STORED_AT_MOST),
    { polling: 100, timeout: 120_000 },
  );

const dataDir = mkdtempSync(join(tmpdir(), 'corvane-bench-large-'));
const dist = await serveDist();
const service = await startService(dataDir, dist.origin);
const browser = await launchChromium();
const times = Object.fromEntries(ACCOUNTS.map(({ name }) => [name, { first: [], warm: [], allIn: [] }]));
try {
  for (const account of ACCOUNTS) {
    account.deviceId = `bench-${account.name}`;
    account.login = await call(service, 'POST', '/auth/guest', { body: { deviceId: account.deviceId } });
    seed(join(dataDir, 'corvane.db'), account.login.user.id, account);
  }
  process.stderr.write(`bench: seeded ${ACCOUNTS.map((a) => `${a.tasks} tasks`).join(' and ')}\n`);
  // Round 0 warms the script engine and the service's statement cache; it is not counted.
  for (let round = 0; round <= ROUNDS; round++) {
    for (const account of ACCOUNTS) {
      const context = await signedInContext(browser, service, account);
      try {
        const page = await context.newPage();
        const first = await startToUsableBoard(page, dist.origin);
        await settled(page, account.tasks);
        const allIn = await page.evaluate(() => performance.now());
        const warm = await startToUsableBoard(page, dist.origin);
        if (round > 0) {
          times[account.name].first.push(first);
          times[account.name].allIn.push(allIn);
          times[account.name].warm.push(warm);
        }
      } finally {
        await context.close();
      }
    }
  }
} finally {
  await browser.close();
  await service.stop();
  dist.close();
  rmSync(dataDir, { recursive: true, force: true });
}

const ms = (values) => `${median(values).toFixed(0).padStart(5)} ms`;
const row = (label, { first, warm, allIn }) =>
  `  ${label.padEnd(14)} first start ${ms(first)} (every task in ~${ms(allIn)})   warm start ${ms(warm)}   (medians)`;
const firstRatio = median(times.large.first) / median(times.small.first);
const warmRatio = median(times.large.warm) / median(times.small.warm);
console.log(`start to a usable board (the newest open task's card drawn), real service, headless Chromium, ${ROUNDS} rounds`);
console.log(row('50 tasks', times.small));
console.log(row('20,000 tasks', times.large));
console.log(`  20,000 / 50     first start ${firstRatio.toFixed(2)} x   warm start ${warmRatio.toFixed(2)} x`);
console.log(`  target <= ${MAX_RATIO} x: ${Math.max(firstRatio, warmRatio) <= MAX_RATIO ? 'within target' : 'OVER TARGET'}`);
