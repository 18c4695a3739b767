import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { electron, platform } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { isTaskModalPage, routeOf } from './lib/routes.mjs';
import { openSticky } from './lib/sticky.mjs';
import { clickTrayIcon, openMenus, openTrayMenu, useTrayHost, waitForTrayIcon } from './lib/tray.mjs';
import { sleep, waitFor } from './lib/wait.mjs';
import { activeWindow, findWindows, xdotool } from './lib/x11.mjs';

const desktop = useDesktop('tray');
const MAIN_TITLE = '^Zorvik Corvane$';
const EVENTS = ['task:create', 'pomodoro:start', 'theme:toggle'];
// Menu entries in their order, counted as the keyboard walks them (the separator is skipped).
const MENU = { show: 1, show_notes: 2, new_task: 3, pomodoro: 4, theme: 5, quit: 6 };

describe('tray icon and menu', { timeout: 300_000 }, () => {
  let app;
  let main;
  let sticky;
  let icon;
  useTrayHost(desktop);
  desktop.launchBefore(async (launched) => {
    ({ app, main } = launched);
    sticky = await openSticky(app, main, 'tray-note');
    for (const page of [main, sticky]) await page.recordEvents(EVENTS);
    icon = await waitForTrayIcon(desktop.display);
  });

  const mainShown = async () => (await findWindows(desktop.display, MAIN_TITLE)).length === 1;
  const waitMainShown = (shown, why) =>
    waitFor(async () => (await mainShown()) === shown, {
      what: `the main window to be ${shown ? 'shown' : 'hidden'} ${why}`,
    });
  const waitMainActive = (why) =>
    waitFor(
      async () => {
        const [mainWindow] = await findWindows(desktop.display, MAIN_TITLE);
        return mainWindow !== undefined && (await activeWindow(desktop.display)) === mainWindow;
      },
      { what: `the main window to be the active window ${why}` },
    );
  const hideMain = async () => {
    await main.evaluate(platform('window.hide'));
    await waitMainShown(false, 'after window.hide');
  };
  const menuWindows = () => openMenus(desktop.display);
  const counts = async (page) =>
    Object.fromEntries(await Promise.all(EVENTS.map(async (name) => [name, (await page.events(name)).length])));

  async function openMenu() {
    await clickTrayIcon(desktop.display, icon, 3);
    const [menu] = await waitFor(async () => (await menuWindows()).length && menuWindows(), {
      what: 'the tray menu to open on a right click',
    });
    return menu;
  }

  // The entries' own tests: a lost synthetic click is clicked again here, while the test of
  // the right click itself keeps its one click.
  async function choose(id) {
    await openTrayMenu(desktop.display, icon);
    const downs = Array.from({ length: MENU[id] }, () => 'Down');
    await xdotool(desktop.display, 'key', '--delay', '80', ...downs, 'Return');
    await waitFor(async () => (await menuWindows()).length === 0, { what: `the tray menu to close after "${id}"` });
  }

  test('the icon sits in the tray host and start-up logged no tray failure', async () => {
    assert.equal(await app.countLog(/tray create failed/), 0);
    assert.equal(app.isRunning(), true);
  });

  // A right click opens the menu; it must not stay open for the next test.
  const closeMenu = async () => {
    if ((await menuWindows()).length === 0) return;
    await xdotool(desktop.display, 'key', 'Escape');
    await waitFor(async () => (await menuWindows()).length === 0, { what: 'the tray menu to close on Escape' });
  };

  for (const [button, name] of [
    [1, 'left'],
    [2, 'middle'],
  ]) {
    test(`a ${name} click on the icon brings the hidden main window back`, async () => {
      await hideMain();
      try {
        await clickTrayIcon(desktop.display, icon, button);
        await waitMainShown(true, `after a ${name} click on the tray icon`);
        await waitMainActive(`after a ${name} click on the tray icon`);
      } finally {
        await closeMenu();
        if (!(await mainShown())) {
          await main.evaluate(platform('window.show'));
          await waitMainShown(true, 'after window.show');
        }
      }
    });
  }

  test('a right click opens the menu and leaves the hidden main window hidden', async () => {
    await hideMain();
    try {
      await openMenu();
      await sleep(500);
      assert.equal(await mainShown(), false, 'the menu gesture does not bring the main window back');
    } finally {
      await closeMenu();
      await main.evaluate(platform('window.show'));
      await waitMainShown(true, 'after window.show');
    }
  });

  test('a click while the main window is visible only brings it to the front', async () => {
    await waitMainShown(true, 'before the click');
    await sticky.evaluate(platform('window.setFocus'));
    const [stickyWindow] = await findWindows(desktop.display, '^Corvane Sticky$');
    await waitFor(async () => (await activeWindow(desktop.display)) === stickyWindow, {
      what: 'the sticky window to take the focus',
    });
    const pages = (await app.pages()).length;
    const before = await counts(main);
    await clickTrayIcon(desktop.display, icon, 1);
    await waitMainActive('after a click on the tray icon');
    assert.deepEqual(await counts(main), before, 'a click broadcasts nothing');
    assert.equal((await app.pages()).length, pages, 'a click opens no window');
  });

  test('"显示主应用" brings the hidden main window back and broadcasts nothing', async () => {
    await hideMain();
    const before = await counts(main);
    await choose('show');
    await waitMainShown(true, 'after "显示主应用"');
    await waitMainActive('after "显示主应用"');
    assert.deepEqual(await counts(main), before);
  });

  test('"新建任务" brings the hidden main window back and the web UI opens its create flow', async () => {
    await hideMain();
    const before = await counts(main);
    await choose('new_task');
    await waitMainShown(true, 'after "新建任务"');
    const modal = await app.attach(isTaskModalPage, { what: 'the task editor opened by "新建任务"' });
    assert.equal(routeOf(modal.target.url).params.get('mode'), 'create');
    for (const page of [main, sticky]) {
      assert.deepEqual(await page.events('task:create'), Array(before['task:create'] + 1).fill(null));
    }
    await main.evaluate(electron('closeTaskModalWindow'));
    await app.waitForNoPage(isTaskModalPage, { what: 'the task editor to close' });
  });

  test('"开始番茄钟" brings the hidden main window back on the pomodoro page', async () => {
    await hideMain();
    const before = await counts(main);
    await choose('pomodoro');
    await waitMainShown(true, 'after "开始番茄钟"');
    await waitFor(async () => (await main.events('pomodoro:start')).length === before['pomodoro:start'] + 1, {
      what: 'the main window to hear "pomodoro:start"',
    });
    assert.equal((await sticky.events('pomodoro:start')).length, before['pomodoro:start'] + 1, 'every window hears it');
    await main.waitUntil(`location.hash === '#/pomodoro'`, { what: 'the main window to open the pomodoro page' });
    await main.evaluate(`location.hash = '#/'`);
  });

  test('"切换主题" switches the theme in every window and leaves the main window hidden', async () => {
    await hideMain();
    const isDark = `document.documentElement.classList.contains('dark')`;
    const wasDark = await main.evaluate(isDark);
    assert.equal(await sticky.evaluate(isDark), wasDark, 'both windows start on the same theme');
    const before = await counts(main);
    await choose('theme');
    for (const [name, page] of [
      ['main', main],
      ['sticky', sticky],
    ]) {
      await page.waitUntil(`${isDark} === ${!wasDark}`, { what: `the ${name} window to switch its theme` });
      assert.equal((await page.events('theme:toggle')).length, before['theme:toggle'] + 1, `${name} heard it once`);
    }
    assert.equal(await mainShown(), false, 'the main window stays hidden');
    assert.equal(await main.evaluate(platform('window.isVisible')), false);
  });

  test('"退出" ends the app with status 0 while a sticky window is open', async () => {
    assert.equal((await findWindows(desktop.display, '^Corvane Sticky$')).length, 1, 'the sticky window is open');
    await choose('quit');
    const exit = await Promise.race([app.group.exited, sleep(15_000).then(() => null)]);
    assert.ok(exit, 'the app was still running 15 s after "退出"');
    assert.deepEqual(exit, { code: 0, signal: null }, 'the app ends with status 0');
  });
});
