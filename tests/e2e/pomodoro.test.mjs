import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { describe, test } from 'node:test';
import { promisify } from 'node:util';
import { platform } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { clickText } from './lib/input.mjs';
import { startNotificationService } from './lib/notification-service.mjs';
import { signInWithEmail } from './lib/sign-in.mjs';
import { openMenus, openTrayMenu, useTrayHost, waitForTrayIcon } from './lib/tray.mjs';
import { retrying, waitFor } from './lib/wait.mjs';
import { findWindows, xdotool } from './lib/x11.mjs';

const run = promisify(execFile);
const desktop = useDesktop('pomodoro');
const MAIN_TITLE = '^Zorvik Corvane$';
const POMODORO_ENTRY = 4; // "开始番茄钟", counted as the keyboard walks the tray menu
const STORE_KEY = 'corvane-pomodoro-store';

const timeShown = (page) => page.evaluate(`document.querySelector('.pomodoro__time')?.textContent ?? null`);
const buttons = (page) =>
  page.evaluate(`[...document.querySelectorAll('.pomodoro__buttons button')].map((b) => b.textContent.trim())`);

async function pomodoroRows(userId) {
  const db = path.join(desktop.serviceDataDir, 'corvane.db');
  const { stdout } = await run('sqlite3', ['-json', db, `SELECT id, duration, completed_at FROM pomodoros WHERE user_id = '${userId}' ORDER BY started_at`]);
  return stdout.trim() ? JSON.parse(stdout) : [];
}

describe('the pomodoro page', { timeout: 300_000 }, () => {
  let app;
  let main;
  let icon;
  useTrayHost(desktop);
  desktop.launchBefore(async (launched) => {
    ({ app, main } = launched);
    icon = await waitForTrayIcon(desktop.display);
  });

  const mainShown = async () => (await findWindows(desktop.display, MAIN_TITLE)).length === 1;

  test('"开始番茄钟" in the tray with the main window hidden shows the page with the timer running', async () => {
    // On a loaded machine the menu now and then drops a synthetic key and another entry is
    // taken; the walk is then made again from a hidden main window. The page must still come.
    const downs = Array.from({ length: POMODORO_ENTRY }, () => 'Down');
    await retrying(
      async () => {
        await main.evaluate(platform('window.hide'));
        await waitFor(async () => !(await mainShown()), { what: 'the main window to hide' });
        await openTrayMenu(desktop.display, icon);
        await new Promise((resolve) => setTimeout(resolve, 400));
        await xdotool(desktop.display, 'key', '--delay', '80', ...downs, 'Return');
      },
      async () => {
        await waitFor(mainShown, { what: 'the main window to come back' });
        await main.waitUntil(`location.hash === '#/pomodoro'`, { what: 'the pomodoro page' });
      },
      {
        onRetry: async (error, attempt) => {
          const where = await main.evaluate('location.hash');
          console.log(`# ${error.message}; the page is at ${JSON.stringify(where)} (attempt ${attempt}); walking again`);
          if ((await openMenus(desktop.display)).length > 0) await xdotool(desktop.display, 'key', 'Escape');
        },
      },
    );
    await waitFor(async () => (await buttons(main)).includes('暂停'), { what: 'the timer to run', timeout: 5_000 });
    const first = await timeShown(main);
    await waitFor(async () => (await timeShown(main)) !== first, { what: 'the digits to count down' });
    assert.match(await timeShown(main), /^24:5\d$/);
    await main.screenshot(desktop.artifact('pomodoro-running.png'));
    await clickText(main, '重置', '.pomodoro');
    assert.equal(await timeShown(main), '25:00');
  });

  test('a shortened focus session completes, raises its notification and records itself on the service', async () => {
    const user = await signInWithEmail(desktop, main, 'focus@example.com');
    const notifications = await startNotificationService(desktop.bus.address);
    try {
      // Three seconds of focus, through the store's persisted durations.
      await main.evaluate(
        `localStorage.setItem('${STORE_KEY}', JSON.stringify({ state: { focusDuration: 3, shortBreakDuration: 300, longBreakDuration: 900, sessionsBeforeLongBreak: 4, completedSessions: 0 }, version: 0 })), location.hash = '#/pomodoro', location.reload(), true`,
      );
      await main.waitUntil(`document.querySelector('.pomodoro__time')?.textContent === '00:03'`, { what: 'the 3-second session' });
      await clickText(main, '开始专注', '.pomodoro');
      await waitFor(async () => (await pomodoroRows(user.id)).length === 1, { what: 'the record to be created' });
      await main.waitUntil(`document.querySelector('.pomodoro__mode')?.textContent === '短休息'`, {
        what: 'the session to complete',
        timeout: 10_000,
      });
      assert.equal(await timeShown(main), '05:00');
      assert.equal(await main.evaluate(`document.querySelector('.pomodoro__count').textContent`), '已完成 1 个番茄');
      await notifications.waitForCalls(1);
      assert.deepEqual([notifications.calls[0].summary, notifications.calls[0].body], ['专注完成', '完成一个番茄，休息一下吧']);
      const rows = await waitFor(async () => {
        const found = await pomodoroRows(user.id);
        return found.length === 1 && found[0].completed_at && found;
      }, { what: 'the record to be completed' });
      assert.equal(rows[0].duration, 3);
      assert.deepEqual(JSON.parse(await main.evaluate(`localStorage.getItem('${STORE_KEY}')`)).state.completedSessions, 1);
      await main.screenshot(desktop.artifact('pomodoro-break.png'));
    } finally {
      await notifications.stop();
    }
  });
});
