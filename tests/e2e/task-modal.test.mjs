import assert from 'node:assert/strict';
import { afterEach, describe, test } from 'node:test';
import { electron, platform, textOf, windowGeometry } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { isTaskModalPage, routeOf } from './lib/routes.mjs';
import { sleep, waitFor } from './lib/wait.mjs';
import { findWindows } from './lib/x11.mjs';

const desktop = useDesktop('task-modal');
const MODAL_TITLE = '^Corvane - ';

describe('task modal window', { timeout: 300_000 }, () => {
  let app;
  let main;
  desktop.launchBefore(async (launched) => {
    ({ app, main } = launched);
    await main.recordEvents(['task-modal:closed', 'task-modal:focus']);
  });
  afterEach(async () => {
    await main.evaluate(electron('closeTaskModalWindow'));
    await app.waitForNoPage(isTaskModalPage, { what: 'the task modal window to close' });
  });

  const modalPages = async () => (await app.pages()).filter(isTaskModalPage);
  const eventCount = async (name) => (await main.events(name)).length;

  test('opens on the route built from its arguments, each value percent-encoded', async () => {
    const cases = [
      { args: ['edit', 'a&b', undefined, undefined], query: 'mode=edit&taskId=a%26b', taskId: 'a&b' },
      {
        args: ['edit', '任务 #7?', undefined, undefined],
        query: 'mode=edit&taskId=%E4%BB%BB%E5%8A%A1%20%237%3F',
        taskId: '任务 #7?',
      },
      {
        args: ['create', undefined, '2026-12-16T09:30:00.000Z', 'list 7'],
        query: 'mode=create&defaultDue=2026-12-16T09%3A30%3A00.000Z&defaultListId=list%207',
        taskId: null,
      },
    ];
    for (const { args, query, taskId } of cases) {
      assert.equal(await main.evaluate(electron('createTaskModalWindow', ...args)), null);
      const modal = await app.attach(isTaskModalPage, { what: `task modal for ${JSON.stringify(args)}` });
      assert.equal(routeOf(modal.target.url).rawQuery, query);
      assert.equal(await modal.evaluate('__CORVANE_NATIVE__.label'), 'task-modal');
      if (taskId !== null) {
        await modal
          .waitUntil(`(${textOf('modal-task-id')}) === ${JSON.stringify(taskId)}`, {
            what: `the modal to show ${taskId}`,
          })
          .catch(async (error) => {
            error.message += `; it shows ${JSON.stringify(await modal.evaluate(textOf('modal-task-id')))}`;
            throw error;
          });
      }
      await app.waitForLog(`task-modal window built successfully mode=${args[0]}`);
      await main.evaluate(electron('closeTaskModalWindow'));
      await app.waitForNoPage(isTaskModalPage, { what: 'the task modal window to close' });
    }
    assert.equal(
      await app.countLog(/^create_task_modal_window mode=edit task_id=.*a&b/),
      1,
      'the create line names mode and task id',
    );
  });

  test('is a decorated 600 px wide window, 85% of the screen height tall, titled "Corvane - 任务"', async () => {
    await main.evaluate(electron('createTaskModalWindow', 'edit', 'size', undefined, undefined));
    const modal = await app.attach(isTaskModalPage, { what: 'task modal' });
    assert.equal(await modal.evaluate(platform('window.title')), 'Corvane - 任务');
    assert.equal(await modal.evaluate(platform('window.isDecorated')), true);
    assert.equal(await modal.evaluate(platform('window.isAlwaysOnTop')), false);
    const { width, height } = await windowGeometry(modal);
    assert.deepEqual({ width, height }, { width: 600, height: 918 }, '1080 × 0.85 = 918');
    assert.equal((await findWindows(desktop.display, MODAL_TITLE)).length, 1);
    await modal.screenshot(desktop.artifact('task-modal.png'));
  });

  test('a second create replaces the open window and the main window hears the close', async () => {
    const closedBefore = await eventCount('task-modal:closed');
    await main.evaluate(electron('createTaskModalWindow', 'edit', 'first', undefined, undefined));
    await app.attach(isTaskModalPage, { what: 'first task modal' });

    await main.evaluate(electron('createTaskModalWindow', 'edit', 'second', undefined, undefined));
    await app.waitForLog('task-modal already exists, closing old one');
    await waitFor(
      async () => {
        const pages = await modalPages();
        return pages.length === 1 && routeOf(pages[0].url).params.get('taskId') === 'second';
      },
      { what: 'exactly one task modal target, the second one' },
    );
    await waitFor(async () => (await eventCount('task-modal:closed')) === closedBefore + 1, {
      what: 'one "task-modal:closed" in the main window',
    });
    await sleep(500); // a stray third window or event would show up now
    assert.equal((await modalPages()).length, 1);
    assert.equal((await findWindows(desktop.display, MODAL_TITLE)).length, 1, 'one visible task modal window');
    assert.equal(await main.evaluate(electron('checkTaskModalExists')), true);
    assert.deepEqual((await main.events('task-modal:closed')).slice(closedBefore), [null]);
  });

  test('focusTaskModalWindow answers true while the window exists and false once it is closed', async () => {
    await main.evaluate(electron('createTaskModalWindow', 'create', undefined, undefined, undefined));
    await app.attach(isTaskModalPage, { what: 'task modal' });
    const focusEvents = await eventCount('task-modal:focus');
    const closedBefore = await eventCount('task-modal:closed');

    assert.equal(await main.evaluate(electron('focusTaskModalWindow')), true);
    await app.waitForLog('focus_task_modal_window called');
    await waitFor(async () => (await eventCount('task-modal:focus')) === focusEvents + 1, {
      what: '"task-modal:focus"',
    });

    assert.equal(await main.evaluate(electron('closeTaskModalWindow')), null);
    await app.waitForLog('close_task_modal_window called');
    await app.waitForNoPage(isTaskModalPage, { what: 'the task modal window to close' });
    await waitFor(async () => (await eventCount('task-modal:closed')) === closedBefore + 1, {
      what: '"task-modal:closed"',
    });

    assert.equal(await main.evaluate(electron('focusTaskModalWindow')), false);
    assert.equal(await main.evaluate(electron('checkTaskModalExists')), false);
    await sleep(300);
    assert.equal(await eventCount('task-modal:focus'), focusEvents + 1, 'no focus event without a window');
  });
});
