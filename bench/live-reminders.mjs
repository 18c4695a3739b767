// Reminder lateness in the real app: the app under Xvfb + openbox with a private session bus,
// signed in to the reference service on 127.0.0.1, and our own org.freedesktop.Notifications on
// that bus. About twenty tasks get an at_start reminder, due a few seconds apart; each desktop
// notification is timed against its task's start. In the same run a plain HTTP client holds
// GET /api/v1/events with the app's token: the service's own time on each notification event and
// when that client got it are the baseline, so the app's share of the lateness shows.
import { existsSync, rmSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { readEvents } from './lib/service.mjs';
import { Desktop } from '../tests/e2e/lib/desktop.mjs';
import { startNotificationService } from '../tests/e2e/lib/notification-service.mjs';
import { CORVANE_BIN, SERVICE_BIN } from '../tests/e2e/lib/paths.mjs';
import { appAccessToken, serviceCall } from '../tests/e2e/lib/service-api.mjs';
import { signInWithEmail } from '../tests/e2e/lib/sign-in.mjs';
import { sleep, waitFor, withTimeout } from '../tests/e2e/lib/wait.mjs';

const BENCH_DIR = path.dirname(fileURLToPath(import.meta.url));
const REMINDERS = Number(process.env.BENCH_REMINDERS ?? 20);
const GAP_MS = Number(process.env.BENCH_REMINDER_GAP_MS ?? 3_000);
// From the start of scheduling to the first due time: room for creating every task and reminder.
const LEAD_MS = Number(process.env.BENCH_REMINDER_LEAD_MS ?? 12_000);
// A reminder the stream never brought is still raised by the app's 60 s poll: wait that out.
const STRAGGLER_MS = 65_000;
// Anything raised twice (by the poll after the stream) would come soon after the last one.
const SETTLE_MS = 3_000;
const TARGET_P95_MS = 2_000;
const EMAIL = 'bench-reminders@example.com';

// Nearest rank: with 20 values p95 is the second worst, and the worst is printed beside it.
function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.ceil((p / 100) * sorted.length) - 1)];
}

function figures(values) {
  if (values.length === 0) return { p50: NaN, p95: NaN, max: NaN, count: 0 };
  return { p50: percentile(values, 50), p95: percentile(values, 95), max: Math.max(...values), count: values.length };
}

// A second client of the account's live events, reading `notification` events; it resumes with
// Last-Event-ID should the connection end. Resolves once the first `ready` came.
function followEvents(serviceUrl, token, onNotification) {
  let lastEventId = null;
  let request = null;
  let stopped = false;
  let reconnects = 0;
  return new Promise((resolveReady, rejectReady) => {
    let ready = false;
    const stream = {
      get reconnects() {
        return reconnects;
      },
      stop() {
        stopped = true;
        request?.destroy();
      },
    };
    const reopen = (error) => {
      if (stopped) return;
      if (!ready) {
        rejectReady(error ?? new Error('GET /api/v1/events ended before it was ready'));
        return;
      }
      reconnects += 1;
      setTimeout(open, 200);
    };
    const open = () => {
      if (stopped) return;
      request = http.get(
        new URL(`${serviceUrl}/api/v1/events`),
        {
          agent: false,
          headers: {
            Authorization: `Bearer ${token}`,
            Accept: 'text/event-stream',
            ...(lastEventId ? { 'Last-Event-ID': lastEventId } : {}),
          },
        },
        (response) => {
          if (response.statusCode !== 200) {
            response.resume();
            reopen(new Error(`GET /api/v1/events answered ${response.statusCode}`));
            return;
          }
          readEvents(response, (event) => {
            const receivedAt = Date.now();
            if (event.id) lastEventId = event.id;
            if (event.name === 'ready' && !ready) {
              ready = true;
              resolveReady(stream);
            } else if (event.name === 'notification') {
              const { notification, at } = JSON.parse(event.data);
              onNotification({ notification, madeAt: Date.parse(at), receivedAt });
            }
          });
          response.on('end', () => reopen());
          response.on('error', (error) => reopen(error));
        },
      );
      request.on('error', (error) => reopen(error));
    };
    open();
  });
}

const titlesOnBoard = (page) =>
  page.evaluate(`[...document.querySelectorAll('article.task-card .task-card__title')].map((t) => t.textContent)`);

// The titles a desktop notification names: its own, or those of a combined notice
// ("你有 N 条新提醒" with up to three titles in the body).
function titlesOf(call) {
  return [call.summary, ...call.body.replace(/等$/, '').split('、')];
}

// Each reminder is known (`onTask`) as soon as its task is, before anything of it can come due.
async function schedule(api, onTask) {
  const firstDue = Date.now() + LEAD_MS;
  const reminders = [];
  for (let i = 0; i < REMINDERS; i += 1) {
    const due = firstDue + i * GAP_MS;
    const title = `准点提醒 ${String(i + 1).padStart(2, '0')}`;
    const task = await api('POST', '/tasks', { title, startDate: new Date(due).toISOString() });
    if (Date.parse(task.startDate) !== due) {
      throw new Error(`the service stored ${task.startDate} as the start of "${title}", not ${new Date(due).toISOString()}`);
    }
    const reminder = { title, taskId: task.id, due, desktop: [], made: null, stream: null };
    onTask(reminder);
    await api('POST', `/tasks/${task.id}/reminders`, { type: 'at_start', offsetMinutes: 0 });
    // A reminder made at or after its moment would not measure lateness.
    const ahead = due - Date.now();
    if (ahead < 1_000) {
      throw new Error(
        `scheduling took too long: reminder ${i + 1} was made ${ahead} ms before its time, not at least 1000 ms; ` +
          `raise BENCH_REMINDER_LEAD_MS (now ${LEAD_MS})`,
      );
    }
    reminders.push(reminder);
  }
  return reminders;
}

function report(reminders, { streamReconnects, otherCalls }) {
  const late = (key) => reminders.filter((r) => r[key] !== null && r[key] !== undefined).map((r) => r[key] - r.due);
  const app = reminders.filter((r) => r.desktop.length > 0).map((r) => r.desktop[0] - r.due);
  const made = figures(late('made'));
  const stream = figures(late('stream'));
  const desktop = figures(app);
  const share = figures(reminders.filter((r) => r.desktop.length > 0 && r.stream !== null).map((r) => r.desktop[0] - r.stream));
  const neverRaised = reminders.filter((r) => r.desktop.length === 0).map((r) => r.title);
  const raisedTwice = reminders.filter((r) => r.desktop.length > 1).map((r) => r.title);
  const met = neverRaised.length === 0 && desktop.p95 <= TARGET_P95_MS;

  const fmt = (ms) => (Number.isNaN(ms) ? '-' : ms.toFixed(0));
  const row = (label, f) =>
    `${label.padEnd(48)}${fmt(f.p50).padStart(8)}${fmt(f.p95).padStart(8)}${fmt(f.max).padStart(8)}${`${f.count}/${REMINDERS}`.padStart(10)}`;
  console.log(
    `\ncorvane bench: reminder lateness in the real app, ${REMINDERS} at_start reminders ${GAP_MS / 1000} s apart, ` +
      'one signed-in account, Xvfb + openbox, one run',
  );
  console.log(`${'after the task\'s start (ms)'.padEnd(48)}${'p50'.padStart(8)}${'p95'.padStart(8)}${'max'.padStart(8)}${'arrived'.padStart(10)}`);
  console.log(row('service: notification event made ("at")', made));
  console.log(row('plain GET /api/v1/events client (baseline)', stream));
  console.log(row('app: desktop notification on the bus', desktop));
  console.log(row('app\'s share: desktop notification - baseline', share));
  const load = `load average ${os.loadavg()[0].toFixed(1)} on ${os.availableParallelism?.() ?? os.cpus().length} CPUs`;
  console.log(
    `target: desktop notification p95 <= ${TARGET_P95_MS} ms: ${met ? 'met' : 'MISSED'} (${fmt(desktop.p95)} ms, ` +
      `${neverRaised.length} never raised, ${raisedTwice.length} raised twice); ${load}`,
  );
  console.log(`lateness per reminder (ms): app ${reminders.map((r) => (r.desktop.length ? r.desktop[0] - r.due : '-')).join(' ')}`);
  console.log(`                       baseline ${reminders.map((r) => (r.stream === null ? '-' : r.stream - r.due)).join(' ')}`);
  if (neverRaised.length) console.log(`never raised: ${neverRaised.join(', ')}`);
  if (raisedTwice.length) console.log(`raised more than once: ${raisedTwice.join(', ')}`);
  if (otherCalls.length) console.log(`other desktop notifications: ${otherCalls.map((c) => c.summary).join(', ')}`);
  if (streamReconnects) console.log(`the baseline's stream was reopened ${streamReconnects} time(s)`);
  return {
    reminders: REMINDERS,
    gapMs: GAP_MS,
    targetP95Ms: TARGET_P95_MS,
    met,
    latenessMs: { serviceMade: made, stream: stream, desktop, appShare: share },
    neverRaised,
    raisedTwice,
    loadAverage: os.loadavg()[0],
    runs: reminders.map(({ title, due, made: madeAt, stream: heardAt, desktop: raised }) => ({
      title,
      due: new Date(due).toISOString(),
      madeMs: madeAt === null ? null : madeAt - due,
      streamMs: heardAt === null ? null : heardAt - due,
      desktopMs: raised.map((at) => at - due),
    })),
  };
}

async function main() {
  if (!(Number.isInteger(REMINDERS) && REMINDERS >= 1 && GAP_MS >= 0 && LEAD_MS >= 1_000)) {
    throw new Error('BENCH_REMINDERS must be a whole number >= 1, BENCH_REMINDER_GAP_MS >= 0, BENCH_REMINDER_LEAD_MS >= 1000');
  }
  for (const [name, binary] of [['CORVANE_BIN', CORVANE_BIN], ['CORVANE_SERVICE_BIN', SERVICE_BIN]]) {
    if (!existsSync(binary)) throw new Error(`${binary} is missing: build it (make build) or point ${name} at one`);
  }
  const desktop = new Desktop('bench-reminders', { artifactsDir: path.join(BENCH_DIR, 'out/live-reminders') });
  // Killed by a signal, the process groups go (tests/e2e/lib/processes.mjs) but not the files.
  process.on('exit', () => {
    if (desktop.root) rmSync(desktop.root, { recursive: true, force: true, maxRetries: 3 });
  });
  let notifications;
  let stream;
  try {
    await desktop.start();
    notifications = await startNotificationService(desktop.bus.address);
    const app = await desktop.launch();
    const main = await app.mainPage();
    await signInWithEmail(desktop, main, EMAIL);
    const token = await waitFor(() => appAccessToken(main), { what: 'the app\'s session' });
    const api = (method, route, body) => serviceCall(desktop.service.url, method, route, { token, body });

    // Settled: a task made elsewhere reaches the board, so the app's stream is up for this account.
    await api('POST', '/tasks', { title: '预热任务' });
    await waitFor(async () => (await titlesOnBoard(main)).includes('预热任务'), {
      what: 'the warm-up task on the board',
      timeout: 30_000,
      interval: 50,
    });

    const byTaskId = new Map();
    const strangers = [];
    const following = followEvents(desktop.service.url, token, (event) => {
      const reminder = byTaskId.get(event.notification.taskId);
      if (!reminder) strangers.push(event.notification.title);
      else if (reminder.stream === null) Object.assign(reminder, { made: event.madeAt, stream: event.receivedAt });
    });
    stream = await withTimeout(following, { what: 'the baseline client\'s GET /api/v1/events to be ready' });

    process.stderr.write(`bench: scheduling ${REMINDERS} reminders ${GAP_MS} ms apart\n`);
    const reminders = await schedule(api, (reminder) => byTaskId.set(reminder.taskId, reminder));

    const byTitle = new Map(reminders.map((r) => [r.title, r]));
    const otherCalls = [];
    let seenCalls = 0;
    const takeCalls = () => {
      for (; seenCalls < notifications.calls.length; seenCalls += 1) {
        const call = notifications.calls[seenCalls];
        const named = titlesOf(call).map((title) => byTitle.get(title)).filter(Boolean);
        if (named.length === 0) otherCalls.push(call);
        for (const reminder of named) reminder.desktop.push(call.receivedAt);
      }
    };
    const complete = () => reminders.every((r) => r.desktop.length > 0 && r.stream !== null);
    const deadline = reminders.at(-1).due + STRAGGLER_MS;
    let lastReported = 0;
    while (Date.now() < deadline) {
      takeCalls();
      if (complete()) break;
      const raised = reminders.filter((r) => r.desktop.length > 0).length;
      if (raised !== lastReported) {
        process.stderr.write(`bench: ${raised}/${REMINDERS} desktop notifications\r`);
        lastReported = raised;
      }
      await sleep(50);
    }
    await sleep(SETTLE_MS);
    takeCalls();
    process.stderr.write('\n');
    app.assertRunning('the end of the run');

    if (strangers.length) throw new Error(`the stream brought notifications of no scheduled reminder: ${strangers.join(', ')}`);
    const results = report(reminders, { streamReconnects: stream.reconnects, otherCalls });
    await mkdir(path.join(BENCH_DIR, 'out'), { recursive: true });
    await writeFile(path.join(BENCH_DIR, 'out/live-reminders.json'), `${JSON.stringify(results, null, 2)}\n`);
  } finally {
    stream?.stop();
    await notifications?.stop();
    await desktop.stop();
  }
}

try {
  await main();
  process.exit(0);
} catch (error) {
  process.stderr.write(`bench: reminder lateness: ${error.stack ?? error}\n`);
  process.exit(1);
}
