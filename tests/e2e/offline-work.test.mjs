import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { js, readDesktopStore } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { click, clickClosing, clickText, pressKey, typeInto, dismissAssistantGuide } from './lib/input.mjs';
import { isTaskModalPage } from './lib/routes.mjs';
import { appAccessToken, serviceCall } from './lib/service-api.mjs';
import { waitFor } from './lib/wait.mjs';
import { findWindows, xdotool } from './lib/x11.mjs';

const desktop = useDesktop('offline-work');
const OFFLINE_BANNER = '网络已断开，操作将在恢复后同步';

const cards = (page) =>
  page.evaluate(`[...document.querySelectorAll('article.task-card')].map((card) => ({
    id: card.dataset.taskId,
    title: card.querySelector('.task-card__title')?.textContent,
    text: card.textContent,
  }))`);

async function waitForCard(page, title, { timeout = 15_000 } = {}) {
  let seen = [];
  return waitFor(
    async () => {
      seen = await cards(page);
      return seen.find((card) => card.title === title);
    },
    { what: () => `a card "${title}" (the board shows ${JSON.stringify(seen.map((c) => c.title))})`, timeout },
  );
}

const bannerShown = (page) => page.evaluate(`document.body.textContent.includes(${js(OFFLINE_BANNER)})`);

describe('offline work with the service stopped: shown at once, kept, replayed when it returns', { timeout: 300_000 }, () => {
  let app;
  let main;
  let token;

  async function start(dirs) {
    app = await desktop.launch({ dirs });
    main = await app.mainPage();
    await dismissAssistantGuide(main);
    await waitFor(() => findWindows(desktop.display, '^Zorvik Corvane$').then((w) => w.length === 1), {
      what: 'the main window on screen',
    });
  }

  // Control+N through the X server, the title typed, a reminder when asked, "创建任务".
  async function createInEditor(text, { reminder = false } = {}) {
    await xdotool(desktop.display, 'key', '--delay', '50', 'ctrl+n');
    const modal = await app.attach(isTaskModalPage, { what: 'the task editor' });
    await typeInto(modal, '#task-title', text);
    if (reminder) await clickText(modal, '+ 添加提醒');
    await clickClosing(modal, 'button.task-editor__submit');
    await app.waitForNoPage(isTaskModalPage, { what: 'the editor to close after saving' });
  }

  before(async () => {
    await start();
    await waitFor(async () => (token = await appAccessToken(main)), { what: 'the guest session' });
    await main.evaluate(`document.activeElement?.blur(), true`);
    await pressKey(main, '/');
    await typeInto(main, '.quick-create input[aria-label="任务描述"]', '明天上午9点在线任务');
    await pressKey(main, 'Enter');
    await waitForCard(main, '在线任务');
    await main.waitUntil(`!document.querySelector('.quick-create')`, { what: 'the bar to close' });
  }, { timeout: 90_000 });

  test('the board at the default size shows four whole columns', async () => {
    const size = await main.evaluate(`({ width: window.innerWidth, height: window.innerHeight })`);
    assert.deepEqual(size, { width: 1024, height: 700 });
    const overflow = await main.evaluate(`(() => {
      const board = document.querySelector('.board-page') ?? document.querySelector('main');
      return [...document.querySelectorAll('section.board-column')].map((column) => Math.round(column.getBoundingClientRect().right));
    })()`);
    assert.equal(overflow.length, 4);
    assert.ok(overflow.every((right) => right <= 1024), `column right edges ${overflow}`);
    await main.screenshot(desktop.artifact('board-light.png'));
    await main.evaluate(`document.documentElement.classList.add('dark'), true`);
    await main.screenshot(desktop.artifact('board-dark.png'));
    await main.evaluate(`document.documentElement.classList.remove('dark'), true`);
  });

  test('with only the service down, the editor\'s new task and edit show on the board at once, under the offline banner', async () => {
    await desktop.service.stop();
    assert.equal(await main.evaluate('navigator.onLine'), true, 'the network itself is up');

    await createInEditor('明天下午3点离线开会', { reminder: true });
    const shownAfter = Date.now();
    await waitForCard(main, '离线开会', { timeout: 3000 });
    const delay = Date.now() - shownAfter;
    await main.waitUntil(`document.body.textContent.includes(${js(OFFLINE_BANNER)})`, { what: 'the offline banner' });

    // An edit of a task the service has, made in the editor.
    await click(main, `article.task-card[data-title="在线任务"] .task-card__title`);
    const modal = await app.attach(isTaskModalPage, { what: 'the editor of 在线任务' });
    await modal.waitUntil(`document.querySelector('#task-title')?.value === '在线任务'`, { what: 'the editor to load the task' });
    await modal.evaluate(`document.querySelector('#task-title').select(), true`);
    await modal.client.Input.insertText({ text: '在线任务改' });
    await clickText(modal, '高重要度');
    await clickClosing(modal, 'button.task-editor__submit');
    await app.waitForNoPage(isTaskModalPage, { what: 'the editor to close after saving' });
    const edited = await waitForCard(main, '在线任务改', { timeout: 3000 });
    assert.match(edited.text, /高/);
    const queued = (await readDesktopStore(main)).state.pendingOperations.map((op) => `${op.method} ${op.path}`);
    assert.deepEqual(queued.map((q) => q.replace(/\/tasks\/[^/]+/, '/tasks/ID')), ['POST /tasks', 'POST /tasks/ID/reminders', 'PATCH /tasks/ID']);
    await main.screenshot(desktop.artifact('offline-board.png'));
    console.log(`# the editor's offline task was on the board ${delay} ms after the editor closed`);
  });

  test('both survive a restart while the service is still down', async () => {
    const { graceful } = await app.quit();
    assert.equal(graceful, true);
    await start(app.dirs);
    await waitForCard(main, '离线开会');
    await waitForCard(main, '在线任务改');
    assert.equal(await bannerShown(main), true);
  });

  test('the restarted service receives them once, with no window opened, and the board shows its copy', async () => {
    const restartedAt = Date.now();
    await desktop.restartService();
    const api = (route) => serviceCall(desktop.service.url, 'GET', route, { token });
    const landed = await waitFor(
      async () => {
        const tasks = await api('/tasks?limit=500');
        const created = tasks.filter((t) => t.title === '离线开会');
        const edited = tasks.find((t) => t.title === '在线任务改');
        return created.length > 0 && edited && { created, edited };
      },
      { what: 'the offline work on the service', timeout: 65_000, interval: 500 },
    );
    console.log(`# landed on the service ${Date.now() - restartedAt} ms after it restarted`);
    assert.equal(landed.created.length, 1, 'created exactly once');
    assert.equal(landed.edited.importance, 'high');
    // The reminder made with it offline lands once, on the service's task.
    const reminders = await waitFor(async () => {
      const found = await api(`/tasks/${landed.created[0].id}/reminders`);
      return found.length > 0 && found;
    }, { what: 'the offline reminder on the service', timeout: 30_000 });
    assert.deepEqual(reminders.map((r) => [r.type, r.offsetMinutes]), [['before_start', 15]]);
    await main.waitUntil(`!document.body.textContent.includes(${js(OFFLINE_BANNER)})`, { what: 'the offline banner to go' });
    await waitFor(async () => (await readDesktopStore(main)).state.pendingOperations.length === 0, { what: 'an empty queue' });
    const card = await waitForCard(main, '离线开会');
    await waitFor(async () => (await waitForCard(main, '离线开会')).id === landed.created[0].id, {
      what: 'the board to show the service\'s id',
    });
    assert.ok(card);
    const pages = await app.pages();
    assert.equal(pages.length, 1, 'only the main window');
    // Nothing is sent twice later on.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    assert.equal((await api('/tasks?limit=500')).filter((t) => t.title === '离线开会').length, 1);
  });
});
