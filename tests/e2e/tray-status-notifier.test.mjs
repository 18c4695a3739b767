import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { electron, platform } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { isTaskModalPage } from './lib/routes.mjs';
import { startStatusNotifierHost } from './lib/status-notifier-host.mjs';
import { retrying, waitFor } from './lib/wait.mjs';
import { findWindows } from './lib/x11.mjs';

// The tray as StatusNotifier hosts (KDE, GNOME's extension, most current panels) see it: the
// icon, its tooltip and its menu are D-Bus objects, so labels and order can be read exactly.
const desktop = useDesktop('tray-status-notifier');
const MAIN_TITLE = '^Zorvik Corvane$';
const EVENTS = ['task:create', 'pomodoro:start', 'theme:toggle'];

describe('tray icon over StatusNotifierItem', { timeout: 180_000 }, () => {
  let host;
  let app;
  let main;
  before(
    async () => {
      host = await startStatusNotifierHost(desktop.bus.address); // before the app, which looks for a tray once
      app = await desktop.launch();
      main = await app.mainPage();
      await main.recordEvents(EVENTS);
      await host.waitForItem();
    },
    { timeout: 60_000 },
  );
  after(() => host?.stop());

  const mainShown = async () => (await findWindows(desktop.display, MAIN_TITLE)).length === 1;
  const waitMainShown = (shown, why) =>
    waitFor(async () => (await mainShown()) === shown, {
      what: `the main window to be ${shown ? 'shown' : 'hidden'} ${why}`,
    });
  // Hidden again if the first hide did not take: what these tests check is the way back.
  const hideMain = () =>
    retrying(
      () => main.evaluate(platform('window.hide')),
      () => waitFor(async () => !(await mainShown()), { what: 'the main window to be hidden after window.hide', timeout: 5_000 }),
      { onRetry: (error, attempt) => console.log(`# ${error.message} (attempt ${attempt}); hiding again`) },
    );
  const eventCount = async (name) => (await main.events(name)).length;

  test('one item registers, with the tooltip "Zorvik Corvane" and the application icon', async () => {
    assert.equal(host.registered.length, 1);
    const { item } = await host.describe();
    assert.equal(item.ToolTip?.title, 'Zorvik Corvane', `tooltip ${JSON.stringify(item.ToolTip)}`);
    assert.ok(
      item.IconPixmapSizes.length > 0 || (item.IconName ?? '') !== '',
      `the item has an icon: ${JSON.stringify({ IconName: item.IconName, sizes: item.IconPixmapSizes })}`,
    );
    assert.equal(item.Status, 'Active');
  });

  test('the menu holds the five entries and a separator, in order, enabled, without accelerators', async () => {
    const { menu } = await host.describe();
    const shape = menu.map((entry) =>
      entry.type === 'separator'
        ? '---'
        : { label: entry.label, enabled: entry.enabled ?? true, shortcut: entry.shortcut ?? null },
    );
    const entry = (label) => ({ label, enabled: true, shortcut: null });
    assert.deepEqual(shape, [
      entry('显示主应用'),
      entry('显示全部便签'),
      entry('新建任务'),
      entry('开始番茄钟'),
      entry('切换主题'),
      '---',
      entry('退出'),
    ]);
    for (const item of menu) assert.notEqual(item.visible, false, `${item.label ?? 'separator'} is visible`);
  });

  test('activating the icon brings the hidden main window back', async () => {
    for (const kind of ['activate', 'secondary']) {
      await hideMain();
      await host.activate(kind);
      await waitMainShown(true, `after ${kind}`);
    }
  });

  test('the menu entries act by their labels', async () => {
    await hideMain();
    let before = await eventCount('theme:toggle');
    await host.click('切换主题');
    await waitFor(async () => (await eventCount('theme:toggle')) === before + 1, { what: '"theme:toggle"' });
    assert.equal(await mainShown(), false, '"切换主题" leaves the main window hidden');

    before = await eventCount('task:create');
    await host.click('新建任务');
    await waitMainShown(true, 'after "新建任务"');
    await waitFor(async () => (await eventCount('task:create')) === before + 1, { what: '"task:create"' });
    await app.attach(isTaskModalPage, { what: 'the task editor' });
    await main.evaluate(electron('closeTaskModalWindow'));
    await app.waitForNoPage(isTaskModalPage, { what: 'the task editor to close' });

    await hideMain();
    await host.click('显示主应用');
    await waitMainShown(true, 'after "显示主应用"');
  });
});
