import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { electron, invoke, platform, readDesktopStore } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { isStickyPage, isTaskModalPage } from './lib/routes.mjs';
import { closeAllStickies, openSticky, STICKY_TITLE } from './lib/sticky.mjs';
import { sleep, waitFor } from './lib/wait.mjs';
import { findWindows } from './lib/x11.mjs';

const desktop = useDesktop('window-commands');
const MAIN_TITLE = '^Zorvik Corvane$';

describe('window commands', { timeout: 300_000 }, () => {
  let app;
  let main;
  desktop.launchBefore(async (launched) => {
    ({ app, main } = launched);
    await main.recordEvents(['sticky:closed']);
    await waitFor(async () => (await findWindows(desktop.display, MAIN_TITLE)).length === 1, {
      what: 'the main window to show',
    });
  });

  const mainVisible = async () => (await findWindows(desktop.display, MAIN_TITLE)).length > 0;
  const waitMainVisible = (visible, why) =>
    waitFor(async () => (await mainVisible()) === visible, {
      what: `the main window to be ${visible ? 'visible' : 'hidden'} ${why}`,
    });

  test('the granted window queries answer for the calling window', async () => {
    const answers = await main.evaluate(`Promise.all([
      ${platform('window.title')}, ${platform('window.isVisible')}, ${platform('window.isMaximized')},
      ${platform('window.scaleFactor')}, ${platform('window.outerSize')}])`);
    const [title, visible, maximized, scale, outerSize] = answers;
    assert.deepEqual([title, visible, maximized, scale], ['Zorvik Corvane', true, false, 1]);
    assert.ok(
      outerSize.width >= 1024 && outerSize.height >= 700,
      `outer size ${JSON.stringify(outerSize)} holds the 1024×700 page`,
    );
  });

  test('platform operations outside the granted set are refused', async () => {
    const refused = [
      ['window.setTitle', { title: 'hijacked' }],
      ['window.setSize', { width: 10, height: 10 }],
      ['window.setPosition', { x: 0, y: 0 }],
      ['window.setDecorations', { decorations: false }],
      ['window.unminimize', undefined],
      ['shell.execute', { program: '/bin/sh' }],
      ['fs.readTextFile', { path: '/etc/passwd' }],
      ['window.title.constructor', undefined],
      ['', undefined],
    ];
    for (const [operation, args] of refused) {
      const outcome = await main.settle(platform(operation, args));
      assert.equal(outcome.ok, false, `${JSON.stringify(operation)} resolved ${JSON.stringify(outcome.value)}`);
      assert.equal(typeof outcome.error, 'string');
    }
    assert.equal(await main.evaluate(platform('window.title')), 'Zorvik Corvane', 'the title is unchanged');
    assert.equal(await main.evaluate(platform('window.isDecorated')), true, 'decorations are unchanged');
  });

  test('unknown commands are rejected', async () => {
    for (const command of [
      'open_devtools',
      'Close_Window',
      'close_window ',
      'toString',
      '__proto__',
      'constructor',
      '',
    ]) {
      const outcome = await main.settle(invoke(command, {}));
      assert.equal(outcome.ok, false, `${JSON.stringify(command)} resolved ${JSON.stringify(outcome.value)}`);
    }
    assert.ok(await mainVisible(), 'no rejected command touched the main window');
  });

  test('malformed arguments reject before the command runs, naming the command and the key', async () => {
    const cases = [
      ['create_sticky_window', { taskId: 5 }, 'taskId'],
      ['create_sticky_window', {}, 'taskId'],
      ['create_sticky_window', { taskId: 'bad-x', x: '10' }, 'x'],
      ['create_sticky_window', { taskId: 'bad-width', width: true }, 'width'],
      ['close_sticky_window', { taskId: null }, 'taskId'],
      ['set_sticky_always_on_top', { taskId: 'bad-flag', alwaysOnTop: 'yes' }, 'alwaysOnTop'],
      ['create_task_modal_window', { taskId: 'no-mode' }, 'mode'],
      ['create_task_modal_window', { mode: 'edit', taskId: 42 }, 'taskId'],
      ['log_message', { level: 'INFO' }, 'message'],
      ['send_notification', { title: 1, body: 'b' }, 'title'],
    ];
    for (const [command, args, key] of cases) {
      const outcome = await main.settle(invoke(command, args));
      const call = `${command} ${JSON.stringify(args)}`;
      assert.equal(outcome.ok, false, `${call} resolved ${JSON.stringify(outcome.value)}`);
      assert.ok(outcome.error.includes(command), `the error of ${call} names the command: ${outcome.error}`);
      assert.ok(outcome.error.includes(key), `the error of ${call} names ${key}: ${outcome.error}`);
    }
    await sleep(1_000); // a command that ran anyway would log or open a window by now
    const messages = (await app.logLines()).map((line) => line.message ?? line.raw).join('\n');
    for (const trace of [
      'task_id=5',
      'bad-x',
      'bad-width',
      'bad-flag',
      'no-mode',
      'create_task_modal_window mode=edit',
    ]) {
      assert.ok(!messages.includes(trace), `nothing ran for the malformed call (found "${trace}" in the log)`);
    }
    const opened = (await app.pages()).filter((t) => isStickyPage()(t) || isTaskModalPage(t));
    assert.deepEqual(
      opened.map((t) => t.url),
      [],
      'no window was opened',
    );
  });

  test('log_message writes one line with the given level and message unchanged', async () => {
    const message = `e2e 日志 ${Date.now()} [x] level=debug`;
    assert.equal(await main.evaluate(invoke('log_message', { level: 'debug', message })), null);
    await app.waitForLog(message);
    const line = (await app.logLines()).find((l) => l.message === message);
    assert.equal(line.level, 'debug');
    assert.match(line.raw, /^\[\d+\] \[debug\] /);
  });

  test("send_notification logs and hands back the notification service's failure", async () => {
    // The test's private session bus offers no notification service, so showing one fails.
    const outcome = await main.settle(electron('sendNativeNotification', '提醒', 'body & 正文'));
    await app.waitForLog('send_notification title=提醒 body=body & 正文');
    assert.equal(
      outcome.ok,
      false,
      `resolved ${JSON.stringify(outcome.value)} although no notification service exists`,
    );
    assert.notEqual(outcome.error.trim(), '', "the rejection carries the service's error text");
  });

  test('minimize_window, hide_window and close_window put the main window away and focus_main_window brings it back', async () => {
    const cases = [
      ['minimize_window', ['minimize_window called, label=main']],
      ['hide_window', ['hide_window called, label=main']],
      ['close_window', ['close_window called, label=main', 'main window hidden, app keeps running in tray']],
    ];
    for (const [command, logLines] of cases) {
      assert.equal(await main.evaluate(invoke(command)), null, command);
      for (const line of logLines) await app.waitForLog(line);
      await waitMainVisible(false, `after ${command}`);
      assert.ok(app.isRunning(), `the app keeps running after ${command}`);
      assert.ok(
        (await app.pages()).some((t) => t.id === main.target.id),
        `the main page target survives ${command}`,
      );
      if (command !== 'minimize_window') assert.equal(await main.evaluate(platform('window.isVisible')), false);

      const focused = await app.countLog('main window focused');
      assert.equal(await main.evaluate(electron('focusMainWindow')), null);
      await app.waitForLog('main window focused', { count: focused + 1 });
      await waitMainVisible(true, `after focus_main_window following ${command}`);
    }
  });

  test('maximize_window maximizes, then restores', async () => {
    for (const expected of [true, false]) {
      await main.evaluate(invoke('maximize_window'));
      await main.waitUntil(`${platform('window.isMaximized')}.then((m) => m === ${expected})`, {
        what: `the main window to be ${expected ? 'maximized' : 'restored'}`,
      });
    }
    assert.equal(await app.countLog('maximize_window called, label=main'), 2);
  });

  test('close_window from a sticky window hides that window without closing it', async () => {
    const sticky = await openSticky(app, main, 'hide-me');
    assert.equal(await sticky.evaluate(invoke('close_window')), null);
    await app.waitForLog('close_window called, label=sticky-hide-me');
    await waitFor(async () => (await findWindows(desktop.display, STICKY_TITLE)).length === 0, {
      what: 'the sticky window to hide',
    });
    await sleep(500);
    assert.ok((await app.pages()).some(isStickyPage('hide-me')), 'the sticky page stays');
    assert.deepEqual(await main.events('sticky:closed'), [], 'hiding is not closing');
    assert.ok((await readDesktopStore(main)).state.stickyNotes['hide-me'], 'the pin stays');
    assert.ok(await mainVisible(), 'the main window is not affected');
    await closeAllStickies(app, main);
  });
});
