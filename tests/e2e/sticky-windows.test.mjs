import assert from 'node:assert/strict';
import { afterEach, describe, test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { electron, invoke, platform, readDesktopStore, textOf, windowGeometry } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { clickClosing } from './lib/input.mjs';
import { isStickyPage, routeOf } from './lib/routes.mjs';
import { appAccessToken, serviceCall } from './lib/service-api.mjs';
import { STICKY_TITLE, closeAllStickies, openSticky } from './lib/sticky.mjs';
import { sleep, waitFor } from './lib/wait.mjs';
import {
  closeThroughWindowManager,
  findWindows,
  moveWindow,
  resizeWindow,
  windowGeometry as xGeometry,
  windowStates,
} from './lib/x11.mjs';

const desktop = useDesktop('sticky-windows');
const STICKY_EVENTS = ['sticky:moved', 'sticky:resized', 'sticky:closed'];

describe('sticky windows', { timeout: 300_000 }, () => {
  let app;
  let main;
  desktop.launchBefore(async (launched) => {
    ({ app, main } = launched);
    await main.recordEvents(STICKY_EVENTS);
  });
  afterEach(() => closeAllStickies(app, main));

  const stickyEntry = async (taskId) => (await readDesktopStore(main))?.state?.stickyNotes?.[taskId];
  const waitForEvent = (name, expected) =>
    waitFor(async () => (await main.events(name)).some((payload) => isDeepStrictEqual(payload, expected)), {
      what: `main window to hear ${name} ${JSON.stringify(expected)}`,
    }).catch(async (error) => {
      error.message += `; heard ${JSON.stringify(await main.events(name))}`;
      throw error;
    });

  test('createStickyWindow opens one frameless always-on-top 280×200 window at the first grid cell', async () => {
    const sticky = await openSticky(app, main, 't1');
    assert.equal(await sticky.evaluate('__CORVANE_NATIVE__.label'), 'sticky-t1');
    assert.equal(routeOf(sticky.target.url).rawQuery, 'taskId=t1');
    assert.deepEqual(await windowGeometry(sticky), { x: 80, y: 80, width: 280, height: 200 });
    assert.equal(await sticky.evaluate(platform('window.title')), 'Corvane Sticky');
    assert.equal(await sticky.evaluate(platform('window.isAlwaysOnTop')), true);
    assert.equal(await sticky.evaluate(platform('window.isDecorated')), false);

    const windows = await findWindows(desktop.display, STICKY_TITLE);
    assert.equal(windows.length, 1, 'one visible X window titled "Corvane Sticky"');
    assert.deepEqual(await xGeometry(desktop.display, windows[0]), { x: 80, y: 80, width: 280, height: 200 });

    for (const line of [
      'create_sticky_window START task_id=t1',
      'sticky window built successfully: sticky-t1',
      'create_sticky_window END',
    ]) {
      await app.waitForLog(line);
    }
    const { color, alwaysOnTop, position, size } = await stickyEntry('t1');
    assert.deepEqual(
      { color, alwaysOnTop },
      { color: '#FEF9C3', alwaysOnTop: true },
      'the pin is persisted with the defaults',
    );
    // Geometry is stored only as the shell reports it; if it reported the first placement, it must be this one.
    if (position) assert.deepEqual(position, { x: 80, y: 80 });
    if (size) assert.deepEqual(size, { width: 280, height: 200 });
    await sticky.screenshot(desktop.artifact('sticky-window.png'));
  });

  test('a second create for the same task opens nothing and shows the note already there', async () => {
    const builtBefore = await app.countLog('sticky window built successfully: sticky-t1');
    await openSticky(app, main, 't1');
    assert.equal(await main.evaluate(electron('createStickyWindow', 't1')), null);
    await app.waitForLog('sticky window already exists, showing it: sticky-t1');
    await sleep(1_000); // a wrongly built second window would need a moment to show up
    assert.equal((await app.pages()).filter(isStickyPage('t1')).length, 1, 'one sticky page target');
    assert.equal((await findWindows(desktop.display, STICKY_TITLE)).length, 1, 'one visible sticky window');
    assert.equal(await app.countLog('sticky window built successfully: sticky-t1'), builtBefore + 1, 'built once');
  });

  test('windows fill the grid from the top left; explicit geometry wins, half a position does not', async () => {
    // Each row opens while the earlier ones are still open: the grid counts open sticky windows.
    const cases = [
      { taskId: 'g0', args: {}, expected: { x: 80, y: 80, width: 280, height: 200 } },
      { taskId: 'g1', args: { x: 700 }, expected: { x: 376, y: 80, width: 280, height: 200 } },
      // Cells 1016 wide leave one column, so the third window starts row 2; the window is capped at 600.
      {
        taskId: 'g2',
        args: { width: 1000, height: 150 },
        expected: { x: 80, y: 2 * 166 + 80, width: 600, height: 150 },
      },
      {
        taskId: 'g3',
        args: { x: 600, y: 600, width: 300, height: 220 },
        expected: { x: 600, y: 600, width: 300, height: 220 },
      },
      { taskId: 'g4', args: {}, expected: { x: 1264, y: 80, width: 280, height: 200 } },
      // 1760 px hold five 296-px cells: the sixth open window starts the second row.
      { taskId: 'g5', args: {}, expected: { x: 80, y: 296, width: 280, height: 200 } },
    ];
    for (const { taskId, args, expected } of cases) {
      const sticky = await openSticky(app, main, taskId, { via: 'invoke', args });
      assert.deepEqual(await windowGeometry(sticky), expected, `${taskId} opened with ${JSON.stringify(args)}`);
    }
  });

  test('task ids with reserved characters are percent-encoded and read back unchanged', async () => {
    for (const taskId of ['a&b #c', 'x?y=1&z', '100%真', '任务 #1']) {
      const sticky = await openSticky(app, main, taskId);
      assert.equal(routeOf(sticky.target.url).rawQuery, `taskId=${encodeURIComponent(taskId)}`);
      assert.equal(await sticky.evaluate('__CORVANE_NATIVE__.label'), `sticky-${taskId}`);
      await sticky
        .waitUntil(`(${textOf('sticky-task-id')}) === ${JSON.stringify(taskId)}`, {
          what: `the sticky page to show the task id ${JSON.stringify(taskId)}`,
        })
        .catch(async (error) => {
          error.message += `; it shows ${JSON.stringify(await sticky.evaluate(textOf('sticky-task-id')))}`;
          throw error;
        });
      await main.evaluate(electron('closeStickyWindow', taskId));
      await app.waitForNoPage(isStickyPage(taskId), {
        what: `the sticky window of ${JSON.stringify(taskId)} to close`,
      });
    }
  });

  test('moving and resizing a sticky window reach the main window and its persisted pin', async () => {
    const sticky = await openSticky(app, main, 't1');
    const [windowId] = await findWindows(desktop.display, STICKY_TITLE);

    await moveWindow(desktop.display, windowId, 500, 300);
    await waitForEvent('sticky:moved', { taskId: 't1', x: 500, y: 300 });
    await waitFor(async () => (await stickyEntry('t1'))?.position?.x === 500, { what: 'the stored position of t1' });
    assert.deepEqual((await stickyEntry('t1')).position, { x: 500, y: 300 });
    assert.deepEqual(await sticky.evaluate(platform('window.outerPosition')), { x: 500, y: 300 });

    await resizeWindow(desktop.display, windowId, 320, 240);
    await waitForEvent('sticky:resized', { taskId: 't1', width: 320, height: 240 });
    await waitFor(async () => (await stickyEntry('t1'))?.size?.width === 320, { what: 'the stored size of t1' });
    assert.deepEqual((await stickyEntry('t1')).size, { width: 320, height: 240 });
  });

  test('closing a sticky window through the window manager unpins its task', async () => {
    await openSticky(app, main, 't1');
    const [windowId] = await findWindows(desktop.display, STICKY_TITLE);
    await closeThroughWindowManager(desktop.display, windowId);

    await app.waitForNoPage(isStickyPage('t1'), { what: 'the sticky window of t1 to close' });
    await waitForEvent('sticky:closed', 't1');
    await waitFor(async () => (await stickyEntry('t1')) === undefined, {
      what: 'the pin of t1 to leave the desktop store',
    });
    assert.equal(await main.evaluate(electron('isStuck', 't1')), false);
    assert.ok(app.isRunning(), 'closing a sticky window leaves the app running');
  });

  test('closeStickyWindow closes the window, logs and unpins', async () => {
    await openSticky(app, main, 't2');
    assert.equal(await main.evaluate(electron('isStuck', 't2')), true);
    const closedBefore = (await main.events('sticky:closed')).filter((id) => id === 't2').length;

    assert.equal(await main.evaluate(electron('closeStickyWindow', 't2')), null);
    await app.waitForNoPage(isStickyPage('t2'), { what: 'the sticky window of t2 to close' });
    await app.waitForLog('close_sticky_window task_id=t2');
    await waitFor(async () => (await main.events('sticky:closed')).filter((id) => id === 't2').length > closedBefore, {
      what: 'a "sticky:closed" event for t2',
    });
    assert.equal(await stickyEntry('t2'), undefined);
    assert.equal((await findWindows(desktop.display, STICKY_TITLE)).length, 0);
  });

  test('setStickyAlwaysOnTop switches the window between floating and normal, in place', async () => {
    const sticky = await openSticky(app, main, 'top');
    const stateAbove = async () => {
      const [windowId, ...others] = await findWindows(desktop.display, STICKY_TITLE);
      assert.deepEqual(others, [], 'one visible sticky window');
      return (await windowStates(desktop.display, windowId)).includes('_NET_WM_STATE_ABOVE');
    };
    assert.equal(await stateAbove(), true, 'a new sticky window floats');
    for (const flag of [false, true]) {
      assert.equal(await main.evaluate(electron('setStickyAlwaysOnTop', 'top', flag)), null);
      await app.waitForLog(`set_sticky_always_on_top task_id=top always_on_top=${flag}`);
      await waitFor(async () => (await stateAbove()) === flag, { what: `_NET_WM_STATE_ABOVE to be ${flag}` });
      assert.equal(await sticky.evaluate(platform('window.isAlwaysOnTop')), flag);
      assert.deepEqual(await windowGeometry(sticky), { x: 80, y: 80, width: 280, height: 200 }, 'the note stays put');
    }
    const missing = await main.settle(
      invoke('set_sticky_always_on_top', { taskId: 'no-such-note', alwaysOnTop: false }),
    );
    assert.deepEqual(missing, { ok: true, value: null }, 'a missing window is not an error');
  });

  test('close_sticky_window for a task without a window only logs', async () => {
    assert.equal(await main.evaluate(invoke('close_sticky_window', { taskId: 'never-opened' })), null);
    await app.waitForLog('close_sticky_window task_id=never-opened');
  });
  test('a note whose task was deleted elsewhere stops showing it, and its pin goes', async () => {
    const token = await waitFor(() => appAccessToken(main), { what: 'the session' });
    const task = await serviceCall(desktop.service.url, 'POST', '/tasks', { token, body: { title: '将被删除' } });
    const note = await openSticky(app, main, task.id);
    await note.waitUntil(`document.body.textContent.includes('将被删除')`, { what: 'the note to show its task' });
    await serviceCall(desktop.service.url, 'DELETE', `/tasks/${task.id}`, { token });
    // Another window that deletes a task tells the others so.
    await main.evaluate(`__CORVANE_NATIVE__.emit('corvane:store-changed', {}), true`);
    // With the service's live stream the main window closes the note at once; without it the
    // reload tells the note, which says so and unpins on request.
    const outcome = await waitFor(
      async () => {
        if (!(await app.pages()).some(isStickyPage(task.id))) return 'closed';
        const saysSo = await note
          .evaluate(`document.body.textContent.includes('该任务已不存在（可能已在其他窗口删除）')`)
          .catch(() => false);
        return saysSo ? 'says so' : undefined;
      },
      { what: 'the note to close or to say its task is gone' },
    );
    if (outcome === 'says so') {
      await clickClosing(note, '.sticky-note--empty button.sticky-note__close');
      await app.waitForNoPage(isStickyPage(task.id), { what: 'the note to close after "取消固定"' });
    }
    await waitFor(async () => (await stickyEntry(task.id)) === undefined, { what: 'the pin to go' });
  });
});
