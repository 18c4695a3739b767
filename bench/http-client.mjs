// The web UI's HTTP client against the web view's own fetch: the same 500-task JSON answer
// fetched and parsed through __CORVANE_NATIVE__.fetch and through the engine's fetch, in one
// run of the app, alternating, many times; prints the medians and their ratio.
import { createWriteStream, existsSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { Desktop } from '../tests/e2e/lib/desktop.mjs';
import { SERVICE_BIN } from '../tests/e2e/lib/paths.mjs';
import { startGroup, stopGroup } from '../tests/e2e/lib/processes.mjs';
import { withTimeout } from '../tests/e2e/lib/wait.mjs';

const BENCH_DIR = path.dirname(fileURLToPath(import.meta.url));
const REPS = Number(process.env.BENCH_HTTP_REPS ?? 100);
const WARMUP = 10;
const TASKS = 500;
const APP_ORIGIN = 'corvane://app';

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (sorted.length - 1) * q;
  return sorted[Math.floor(at)] + (sorted[Math.ceil(at)] - sorted[Math.floor(at)]) * (at - Math.floor(at));
};
const median = (values) => quantile(values, 0.5);
const spread = (values) => `(quartiles ${quantile(values, 0.25).toFixed(2)} to ${quantile(values, 0.75).toFixed(2)})`;

// A task as the service stores it, with every field filled the way a busy user's list looks.
function sampleTask(i) {
  const day = (n) => new Date(Date.UTC(2026, 11, 1 + (n % 28), 9 + (n % 8))).toISOString();
  return {
    id: `task-${String(i).padStart(5, '0')}-6f1c2a9e`,
    userId: 'user-bench',
    title: `任务 ${i}: 整理第 ${i % 12} 季度的报告并发给团队`,
    description: `第 ${i} 项的说明。${'需要确认数据来源，补充图表，并在周会前发出。'.repeat(1 + (i % 3))}`,
    startDate: day(i),
    dueDate: day(i + 2),
    duration: 30 + (i % 4) * 15,
    allDay: i % 5 === 0,
    importance: ['low', 'medium', 'high'][i % 3],
    taskState: ['todo', 'in_progress', 'done', 'backlog'][i % 4],
    recurrenceRule: i % 9 === 0 ? { freq: 'weekly', interval: 1, byweekday: [1] } : null,
    recurrenceEnd: null,
    recurrenceCount: null,
    countdownType: null,
    countdownEnabled: false,
    checklist: Array.from({ length: i % 4 }, (_, k) => ({ id: `c${k}`, text: `检查项 ${k + 1}`, checked: k % 2 === 0 })),
    progress: (i * 7) % 101,
    isPinned: i % 11 === 0,
    tags: ['工作', i % 2 ? '报告' : '会议'],
    order: i * 1024,
    parentId: null,
    listId: null,
    completedAt: i % 4 === 2 ? day(i + 1) : null,
    deletedAt: null,
    aiGenerated: false,
    aiMetadata: null,
    source: 'desktop',
    createdAt: day(i),
    updatedAt: day(i + 1),
  };
}

// Stand-in for the reference service when it has not been built: the same envelope and
// task shape, answered with CORS for the app's origin.
async function startPayloadServer() {
  const body = JSON.stringify({ code: 200, message: 'success', data: Array.from({ length: TASKS }, (_, i) => sampleTask(i)) });
  const server = http.createServer((request, response) => {
    const cors = {
      'access-control-allow-origin': '*',
      'access-control-allow-headers': 'Authorization, Content-Type',
      'access-control-max-age': '600',
    };
    if (request.method === 'OPTIONS') {
      response.writeHead(204, cors).end();
      return;
    }
    response.writeHead(200, { ...cors, 'content-type': 'application/json; charset=utf-8' }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    url: `${base}/api/v1/tasks?limit=${TASKS}`,
    headers: {},
    bytes: Buffer.byteLength(body),
    source: `a Node server with a generated ${TASKS}-task payload of the service's shape, not the reference service`,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

async function api(base, method, route, token, body) {
  const response = await fetch(`${base}/api/v1${route}`, {
    method,
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(10_000),
  });
  const envelope = await response.json();
  if (!response.ok || envelope.code !== 200) {
    throw new Error(`${method} ${route}: ${response.status} ${JSON.stringify(envelope)}`);
  }
  return envelope.data;
}

// The reference service on a fresh data folder, with a guest account holding 500 tasks.
async function startReferenceService(logFile) {
  const dataDir = await mkdtemp(path.join(os.tmpdir(), 'corvane-bench-service-'));
  const group = startGroup(
    SERVICE_BIN,
    ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--cors-origin', APP_ORIGIN, '--quiet'],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  const log = createWriteStream(logFile, { flags: 'a' });
  group.child.stderr.pipe(log);
  const stop = async () => {
    await stopGroup(group);
    log.end();
    await rm(dataDir, { recursive: true, force: true });
  };
  try {
    const lines = createInterface({ input: group.child.stdout });
    const base = await withTimeout(
      (async () => {
        for await (const line of lines) {
          const match = line.match(/corvane-service listening on (\S+):(\d+)/);
          if (match) return `http://${match[1]}:${match[2]}`;
        }
        throw new Error('corvane-service ended before it was listening');
      })(),
      { what: 'corvane-service to listen' },
    );
    const { accessToken } = await api(base, 'POST', '/auth/guest', null, { deviceId: 'corvane-bench' });
    for (let i = 0; i < TASKS; i += 1) {
      const { id, userId, createdAt, updatedAt, deletedAt, ...fields } = sampleTask(i);
      await api(base, 'POST', '/tasks', accessToken, fields);
    }
    const url = `${base}/api/v1/tasks?limit=${TASKS}`;
    const check = await fetch(url, { headers: { authorization: `Bearer ${accessToken}` } });
    const text = await check.text();
    const count = JSON.parse(text).data?.length ?? JSON.parse(text).data?.items?.length;
    if (count !== TASKS) throw new Error(`the service lists ${count} tasks, not ${TASKS}`);
    return {
      base,
      url,
      headers: { authorization: `Bearer ${accessToken}` },
      bytes: Buffer.byteLength(text),
      source: `the reference service (${path.relative(process.cwd(), SERVICE_BIN)}), a guest account with ${TASKS} tasks`,
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

// Runs in the main window. The page's own fetch may be routed through the native client by
// the web UI, so the engine's fetch is taken from a fresh same-origin frame.
const MEASURE = `async ({ url, headers, reps, warmup }) => {
  const frame = document.createElement('iframe');
  frame.style.display = 'none';
  document.body.append(frame);
  const clients = {
    native: (u, init) => __CORVANE_NATIVE__.fetch(u, init),
    webview: frame.contentWindow.fetch.bind(frame.contentWindow),
  };
  const once = async (name) => {
    const started = performance.now();
    const response = await clients[name](url, { headers });
    const data = await response.json();
    const ms = performance.now() - started;
    if (!response.ok) throw new Error(name + ': status ' + response.status);
    return { ms, tasks: (data.data?.items ?? data.data).length };
  };
  const times = { native: [], webview: [] };
  for (let i = 0; i < warmup + reps; i += 1) {
    const order = i % 2 ? ['native', 'webview'] : ['webview', 'native'];
    for (const name of order) {
      const { ms, tasks } = await once(name);
      if (tasks !== ${TASKS}) throw new Error(name + ' got ' + tasks + ' tasks');
      if (i >= warmup) times[name].push(ms);
    }
  }
  frame.remove();
  return times;
}`;

async function main() {
  const desktop = new Desktop('bench-http', { artifactsDir: path.join(BENCH_DIR, 'out/http-client') });
  let server;
  try {
    await desktop.start();
    if (existsSync(SERVICE_BIN)) {
      try {
        server = await startReferenceService(desktop.artifact('bench-service.log'));
      } catch (error) {
        process.stderr.write(`bench: the reference service could not be prepared (${error.message}); using a Node server\n`);
      }
    }
    server ??= await startPayloadServer();
    const app = await desktop.launch({ serviceUrl: server.base });
    const page = await app.mainPage();
    const args = { url: server.url, headers: server.headers, reps: REPS, warmup: WARMUP };
    const times = await page.evaluate(`(${MEASURE})(${JSON.stringify(args)})`, { timeout: 600_000 });
    const native = median(times.native);
    const webview = median(times.webview);
    const ratio = native / webview;
    console.log(
      `corvane bench: HTTP client, ${TASKS}-task JSON answer (${(server.bytes / 1024).toFixed(0)} KiB) from ${server.source}`,
    );
    console.log(`median of ${REPS} fetch + json() each, alternating, after ${WARMUP} warm-ups, in the main window`);
    console.log(`  web view's own fetch     ${webview.toFixed(2)} ms ${spread(times.webview)}`);
    console.log(`  __CORVANE_NATIVE__.fetch ${native.toFixed(2)} ms ${spread(times.native)}`);
    console.log(`  ratio native / web view  ${ratio.toFixed(2)}x   (target <= 1.20x)`);
    // Each rep fetched once with each client back to back: their ratio cancels slow drifts in load.
    const paired = median(times.native.map((ms, i) => ms / times.webview[i]));
    const load = `load average ${os.loadavg()[0].toFixed(1)} on ${os.availableParallelism?.() ?? os.cpus().length} CPUs`;
    console.log(`  median of the ${REPS} paired ratios ${paired.toFixed(2)}x; ${load}`);
    await writeFile(
      path.join(BENCH_DIR, 'out/http-client.json'),
      `${JSON.stringify(
        { source: server.source, bytes: server.bytes, medianMs: { native, webview }, ratio, pairedRatio: paired, runs: times },
        null,
        2,
      )}\n`,
    );
  } finally {
    await server?.stop();
    await desktop.stop();
  }
}

await main();
