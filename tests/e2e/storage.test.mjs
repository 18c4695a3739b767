import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { js, readDesktopStore } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { openSticky } from './lib/sticky.mjs';

const desktop = useDesktop('storage');

const readItem = (page, key) => page.evaluate(`localStorage.getItem(${js(key)})`);
const writeItem = (page, key, value) => page.evaluate(`localStorage.setItem(${js(key)}, ${js(value)}) ?? true`);

describe('local storage', { timeout: 300_000 }, () => {
  const fromMain = { key: 'e2e:from-main', value: `主窗口写入 ${Date.now()}` };
  const fromSticky = { key: 'e2e:from-sticky', value: `便签写入 ${Date.now()}` };
  let app;

  test('what one window writes the other reads, both ways', async () => {
    app = await desktop.launch();
    const main = await app.mainPage();
    await writeItem(main, fromMain.key, fromMain.value);

    const sticky = await openSticky(app, main, 'shared');
    assert.equal(await readItem(sticky, fromMain.key), fromMain.value);
    const pinned = (await readDesktopStore(sticky)).state.stickyNotes;
    assert.ok(pinned.shared, 'the pin stored by the main window is visible to the sticky window');

    await writeItem(sticky, fromSticky.key, fromSticky.value);
    await main.waitUntil(`localStorage.getItem(${js(fromSticky.key)}) === ${js(fromSticky.value)}`, {
      what: 'the main window to read what the sticky window wrote',
    });
  });

  test('local storage and the native log survive a restart on the same data directories', async () => {
    assert.ok(app, 'runs after the cross-window test, on its app');
    // The engine writes localStorage to disk lazily: a change made just before quitting is
    // what a careless shutdown loses.
    const lastWrite = { key: 'e2e:just-before-quit', value: `退出前写入 ${Date.now()}` };
    await writeItem(await app.mainPage(), lastWrite.key, lastWrite.value);
    const { graceful } = await app.quit();
    assert.ok(graceful, 'closing every window ends the app (it was killed instead)');

    const restarted = await desktop.launch({ dirs: app.dirs });
    const main = await restarted.mainPage();
    const survived =
      await main.evaluate(`Object.fromEntries(${JSON.stringify([fromMain.key, fromSticky.key, lastWrite.key])}
      .map((key) => [key, localStorage.getItem(key)]))`);
    assert.deepEqual(survived, {
      [fromMain.key]: fromMain.value,
      [fromSticky.key]: fromSticky.value,
      [lastWrite.key]: lastWrite.value,
    });
    await restarted.waitForLog('setup END', { count: 2 });
    assert.equal(await restarted.countLog('setup START'), 2, 'the log only grows');
  });

  test('a change made right after start-up survives quitting at once', async () => {
    const fresh = await desktop.launch();
    const main = await fresh.mainPage();
    const item = { key: 'e2e:quick-quit', value: `快速退出 ${Date.now()}` };
    await writeItem(main, item.key, item.value);
    const { graceful } = await fresh.quit();
    assert.ok(graceful, 'closing every window ends the app (it was killed instead)');

    const restarted = await desktop.launch({ dirs: fresh.dirs });
    assert.equal(
      await readItem(await restarted.mainPage(), item.key),
      item.value,
      'the value reached the disk before the app ended',
    );
  });
});
