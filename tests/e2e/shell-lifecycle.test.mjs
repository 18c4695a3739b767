import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { electron, invoke, js, platform } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { Page } from './lib/cdp.mjs';
import { isMainPage, isStickyPage } from './lib/routes.mjs';
import { STICKY_TITLE, openSticky } from './lib/sticky.mjs';
import { openMenus, openTrayMenu, useTrayHost, waitForTrayIcon } from './lib/tray.mjs';
import { sleep, waitFor } from './lib/wait.mjs';
import { activeWindow, closeThroughWindowManager, findWindows, windowGeometry, xdotool } from './lib/x11.mjs';

const run = promisify(execFile);
const desktop = useDesktop('shell-lifecycle');
const MAIN_TITLE = '^Zorvik Corvane$';
const NO_TRAY_LINE = 'no system tray: the main window is minimised instead of hidden';
const REVEAL_LINE = /^(main window revealed|start-up reveal skipped)/;
// Tray menu entries as the keyboard walks them from the top (the separator is skipped).
const MENU = { show: 1, show_notes: 2 };

const readItem = (page, key) => page.evaluate(`localStorage.getItem(${js(key)})`);
const writeItem = (page, key, value) => page.evaluate(`localStorage.setItem(${js(key)}, ${js(value)}) ?? true`);
const press = (...combos) => xdotool(desktop.display, 'key', '--delay', '50', ...combos);
const mainShown = async () => (await findWindows(desktop.display, MAIN_TITLE)).length === 1;
const waitMainShown = (shown, why) =>
  waitFor(async () => (await mainShown()) === shown, {
    what: `the main window to be ${shown ? 'shown' : 'put away'} ${why}`,
  });

// ICCCM state as the window manager set it: "Normal", "Iconic" or "Withdrawn" (hidden).
async function icccmState(windowId) {
  const { stdout } = await run('xprop', ['-id', String(windowId), 'WM_STATE'], {
    env: { ...process.env, DISPLAY: desktop.display },
    timeout: 5_000,
  });
  return stdout.match(/window state: (\w+)/)?.[1] ?? 'Withdrawn';
}

async function shownMainWindow() {
  await waitMainShown(true, 'before the test');
  const [id] = await findWindows(desktop.display, MAIN_TITLE);
  return id;
}

async function waitMainActive(why) {
  await waitFor(
    async () => {
      const [id] = await findWindows(desktop.display, MAIN_TITLE);
      return id !== undefined && (await activeWindow(desktop.display)) === id;
    },
    { what: `the main window to be active ${why}` },
  );
}

// Runs first, while no tray host is on the display.
describe('without a system tray', { timeout: 120_000 }, () => {
  let app;
  let main;
  desktop.launchBefore(async (launched) => {
    ({ app, main } = launched);
    await app.waitForLog(/^tray create failed/);
  });
  after(() => app?.stop());

  // hideWindow is what the app's own hide control calls.
  test('hideWindow minimises the main window, says why, and Control+Shift+T brings it back', async () => {
    const id = await shownMainWindow();
    assert.equal(await main.evaluate(electron('hideWindow')), null);
    await waitFor(async () => (await icccmState(id)) === 'Iconic', {
      what: 'the main window to be iconic after hideWindow',
    });
    await app.waitForLog(NO_TRAY_LINE);
    assert.equal(await main.evaluate(platform('window.isMinimized')), true);
    assert.equal(await main.evaluate(platform('window.isVisible')), false, 'put away, as a hidden window is');

    await press('ctrl+shift+t');
    await waitFor(async () => (await icccmState(id)) === 'Normal', { what: 'the main window to come back' });
    await waitMainActive('after Control+Shift+T');
  });

  test('Alt+F4 minimises the main window too, and the page lives on', async () => {
    const id = await shownMainWindow();
    const lines = await app.countLog(NO_TRAY_LINE);
    await closeThroughWindowManager(desktop.display, id);
    await waitFor(async () => (await icccmState(id)) === 'Iconic', { what: 'the main window to be iconic after Alt+F4' });
    await app.waitForLog(NO_TRAY_LINE, { count: lines + 1 });
    assert.equal(await main.evaluate('1 + 1'), 2, 'the page still answers');
    assert.equal(await main.evaluate(invoke('focus_main_window')), null);
    await waitFor(async () => (await icccmState(id)) === 'Normal', { what: 'focus_main_window to bring it back' });
  });
});

describe('with a system tray', { timeout: 300_000 }, () => {
  let app;
  let main;
  let icon;
  useTrayHost(desktop);

  const menuWindows = () => openMenus(desktop.display);
  async function choose(id) {
    await openTrayMenu(desktop.display, icon);
    const downs = Array.from({ length: MENU[id] }, () => 'Down');
    await xdotool(desktop.display, 'key', '--delay', '80', ...downs, 'Return');
    await waitFor(async () => (await menuWindows()).length === 0, { what: `the tray menu to close after "${id}"` });
  }

  // The start-up reveal comes half a second after setup, from a thread; a hide asked for sooner
  // (here as soon as the page has its bridge) must not be undone by it.
  test('window.hide before the start-up reveal keeps the main window hidden', async (t) => {
    const early = await desktop.launch();
    const target = await early.waitForPage(isMainPage, { what: 'the main window target' });
    const page = await Page.attach(early.port, target);
    try {
      await waitFor(() => page.evaluate(`typeof window.__CORVANE_NATIVE__ === 'object'`), {
        what: 'the bridge in the main window',
        interval: 10,
      });
      await page.evaluate(platform('window.hide'));
      await early.waitForLog(REVEAL_LINE);
      t.diagnostic((await early.logLines()).find((line) => REVEAL_LINE.test(line.message ?? '')).message);
      await waitMainShown(false, 'after window.hide, the reveal being over');
      assert.equal(await page.evaluate(platform('window.isVisible')), false);
    } finally {
      await page.close();
      await early.stop();
    }
  });

  test('SIGTERM quits in order with status 0, keeping what was written to localStorage just before', async () => {
    const first = await desktop.launch();
    const firstMain = await first.mainPage();
    const item = { key: 'e2e:before-sigterm', value: `信号前写入 ${Date.now()}` };
    await writeItem(firstMain, item.key, item.value);
    await sleep(200);
    first.signal('SIGTERM');
    assert.deepEqual(await first.waitForExit(), { code: 0, signal: null });
    await first.detach();
    assert.equal(await first.countLog('quitting on SIGTERM'), 1);

    app = await desktop.launch({ dirs: first.dirs });
    main = await app.mainPage();
    assert.equal(await readItem(main, item.key), item.value);
    icon = await waitForTrayIcon(desktop.display);
  });

  test('Alt+F4 hides the main window; Control+Shift+T and "显示主应用" show it again', async () => {
    for (const [why, bringBack] of [
      ['Control+Shift+T', () => press('ctrl+shift+t')],
      ['"显示主应用"', () => choose('show')],
    ]) {
      const id = await shownMainWindow();
      await closeThroughWindowManager(desktop.display, id);
      await waitMainShown(false, 'after Alt+F4');
      assert.equal(await icccmState(id), 'Withdrawn', 'hidden, not minimised, with a tray');
      assert.equal(await main.evaluate(platform('window.isVisible')), false);
      assert.equal(await app.countLog(NO_TRAY_LINE), 0);
      await bringBack();
      await waitMainShown(true, `after ${why}`);
      await waitMainActive(`after ${why}`);
    }
  });

  test('a hidden note comes back in place by a second create and by "显示全部便签"', async () => {
    const notes = ['lifecycle-a', 'lifecycle-b'];
    const pages = [];
    for (const id of notes) pages.push(await openSticky(app, main, id));
    await waitFor(async () => (await findWindows(desktop.display, STICKY_TITLE)).length === 2, {
      what: 'both notes to show',
    });
    await main.recordEvents(['sticky:closed']);
    const places = new Map();
    for (const id of await findWindows(desktop.display, STICKY_TITLE))
      places.set(id, await windowGeometry(desktop.display, id));
    const shownInPlace = async (count) => {
      const shown = await findWindows(desktop.display, STICKY_TITLE);
      if (shown.length !== count) return false;
      for (const id of shown) assert.deepEqual(await windowGeometry(desktop.display, id), places.get(id), 'in place');
      return true;
    };
    const hideAll = async () => {
      for (const page of pages) assert.equal(await page.evaluate(invoke('close_window')), null);
      await waitFor(async () => (await findWindows(desktop.display, STICKY_TITLE)).length === 0, {
        what: 'the notes to hide',
      });
    };

    await hideAll();
    assert.equal(await main.evaluate(electron('createStickyWindow', notes[0])), null);
    await app.waitForLog(`sticky window already exists, showing it: sticky-${notes[0]}`);
    await waitFor(() => shownInPlace(1), { what: 'the created-again note to show in its place, and only it' });
    assert.equal((await app.pages()).filter(isStickyPage(notes[0])).length, 1, 'no second window');

    await hideAll();
    await choose('show_notes');
    await waitFor(() => shownInPlace(2), { what: 'every note to show in its place after "显示全部便签"' });
    assert.deepEqual(await main.events('sticky:closed'), [], 'hiding and showing close nothing');
  });
});
