import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { js, readDesktopStore } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { pressKey, typeInto } from './lib/input.mjs';
import { startNotificationService } from './lib/notification-service.mjs';
import { isStickyPage } from './lib/routes.mjs';
import { appAccessToken, serviceCall } from './lib/service-api.mjs';
import { signInWithEmail } from './lib/sign-in.mjs';
import { openSticky } from './lib/sticky.mjs';
import { sleep, waitFor } from './lib/wait.mjs';

// Two devices of one account (two app instances, each with its own profile) and the service's
// live event stream between them: what one does shows on the other at once, reminders are raised
// on time, and the stream comes back by itself after the service was away.

const desktop = useDesktop('live');
const EMAIL = 'live@example.com';
// The service sends one code a minute to an address; the second device waits that out.
const CODE_COOLDOWN_MS = 62_000;

const titlesOnBoard = (page) =>
  page.evaluate(`[...document.querySelectorAll('article.task-card .task-card__title')].map((t) => t.textContent)`);

async function waitForCard(page, title, { timeout }) {
  let seen = [];
  await waitFor(
    async () => {
      seen = await titlesOnBoard(page);
      return seen.includes(title);
    },
    { what: () => `"${title}" on the board (it shows ${js(seen)})`, timeout, interval: 50 },
  );
}

// Marks the document, and records the addresses it fetches from now on: a reload would lose both.
const watchRequests = (page) =>
  page.evaluate(`(() => {
    window.__liveTest = { requests: [] };
    const original = window.fetch;
    window.fetch = (input, init) => {
      window.__liveTest.requests.push(String(input instanceof Request ? input.url : input));
      return original(input, init);
    };
    return true;
  })()`);
const requestsSinceWatching = (page) => page.evaluate(`window.__liveTest?.requests ?? null`);

describe('two devices of one account follow each other live', { timeout: 420_000 }, () => {
  let appA;
  let mainA;
  let appB;
  let mainB;
  let token;
  const api = (method, route, body) => serviceCall(desktop.service.url, method, route, { token, body });

  before(
    async () => {
      appA = await desktop.launch();
      appB = await desktop.launch();
      [mainA, mainB] = await Promise.all([appA.mainPage(), appB.mainPage()]);
      const firstCodeAt = Date.now();
      await signInWithEmail(desktop, mainA, EMAIL);
      await sleep(Math.max(0, firstCodeAt + CODE_COOLDOWN_MS - Date.now()));
      await signInWithEmail(desktop, mainB, EMAIL);
      token = await waitFor(() => appAccessToken(mainA), { what: 'device A\'s session' });
      // Settled: B's stream for the account is up once a task made elsewhere reaches its board.
      await api('POST', '/tasks', { title: '预热任务' });
      await waitForCard(mainB, '预热任务', { timeout: 30_000 });
    },
    { timeout: 180_000 },
  );

  test('a task created on one device is on the other\'s board within 2 s, read alone, with no reload', async () => {
    await watchRequests(mainB);
    await mainA.evaluate(`document.activeElement?.blur(), true`);
    await pressKey(mainA, '/');
    await typeInto(mainA, '.quick-create input[aria-label="任务描述"]', '同步测试任务');
    const sentAt = Date.now();
    await pressKey(mainA, 'Enter');
    await waitForCard(mainB, '同步测试任务', { timeout: 2_000 });
    const took = Date.now() - sentAt;
    assert.ok(took <= 2_000, `on the other board after ${took} ms`);

    const requests = await requestsSinceWatching(mainB);
    assert.ok(requests, 'device B\'s main window was not reloaded');
    assert.ok(requests.some((url) => /\/api\/v1\/tasks\/[^/?]+$/.test(url)), `the new task was read by its id: ${js(requests)}`);
    assert.deepEqual(requests.filter((url) => url.includes('/tasks/page')), [], 'and no full load');
  });

  test('a reminder due in 20 s is raised within 3 s of its time, once per device, with a note open', async () => {
    const notifications = await startNotificationService(desktop.bus.address);
    try {
      // Notes run their own windows: they hear of the reminder, but only the main window raises it.
      const pinned = await api('POST', '/tasks', { title: '便签上的任务' });
      await waitForCard(mainB, '便签上的任务', { timeout: 5_000 });
      await openSticky(appB, mainB, pinned.id);

      const due = Date.now() + 20_000;
      const task = await api('POST', '/tasks', { title: '二十秒后提醒', startDate: new Date(due).toISOString() });
      await api('POST', `/tasks/${task.id}/reminders`, { type: 'at_start', offsetMinutes: 0 });
      await waitFor(() => notifications.calls.length >= 2, {
        what: () => `a notification from each device; got ${js(notifications.calls)}`,
        timeout: 40_000,
        interval: 50,
      });
      // Anything raised twice, by a note or by the fallback poll, would come now.
      await sleep(5_000);
      assert.deepEqual(
        notifications.calls.map((call) => call.summary),
        ['二十秒后提醒', '二十秒后提醒'],
      );
      for (const call of notifications.calls) {
        const late = call.receivedAt - due;
        assert.ok(late >= -250 && late <= 3_000, `raised ${late} ms after its time`);
      }
    } finally {
      await notifications.stop();
    }
  });

  test('an open note follows a change and a deletion made elsewhere at once', async () => {
    const task = await api('POST', '/tasks', { title: '便签原标题' });
    await waitForCard(mainB, '便签原标题', { timeout: 5_000 });
    const note = await openSticky(appB, mainB, task.id);
    await note.waitUntil(`document.body.textContent.includes('便签原标题')`, { what: 'the note to show its task' });

    await api('PATCH', `/tasks/${task.id}`, { title: '便签新标题' });
    await note.waitUntil(`document.body.textContent.includes('便签新标题')`, { what: 'the note to follow the new title', timeout: 2_000 });

    await api('DELETE', `/tasks/${task.id}`);
    await appB.waitForNoPage(isStickyPage(task.id), { what: 'the note of the deleted task to close', timeout: 2_000 });
    await waitFor(async () => (await readDesktopStore(mainB)).state.stickyNotes[task.id] === undefined, {
      what: 'the pin of the deleted task to go',
      timeout: 2_000,
    });
    await waitFor(async () => !(await titlesOnBoard(mainB)).includes('便签新标题'), { what: 'the card to leave the board', timeout: 2_000 });
  });

  test('with the service stopped and started again the stream comes back by itself', async () => {
    await watchRequests(mainA);
    await watchRequests(mainB);
    await desktop.restartService();
    // Made while the devices' streams are still away: the stream that comes back brings it.
    await api('POST', '/tasks', { title: '服务重启时建的' });
    await Promise.all([mainA, mainB].map((page) => waitForCard(page, '服务重启时建的', { timeout: 30_000 })));

    // Back for good: the next change arrives live again.
    await api('POST', '/tasks', { title: '重连之后建的' });
    await Promise.all([mainA, mainB].map((page) => waitForCard(page, '重连之后建的', { timeout: 2_000 })));
    for (const page of [mainA, mainB]) assert.ok(await requestsSinceWatching(page), 'no window was reloaded');
  });
});
