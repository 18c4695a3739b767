import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { js, readDesktopStore, STORED_USER } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { click, clickClosing, clickText, dismissAssistantGuide, hover, pressKey, typeInto } from './lib/input.mjs';
import { isTaskModalPage } from './lib/routes.mjs';
import { appAccessToken, serviceCall } from './lib/service-api.mjs';
import { sleep, waitFor } from './lib/wait.mjs';
import { xdotool } from './lib/x11.mjs';

// What the app shows as kept must survive the process being killed at any moment: the offline
// queue, the device's guest account and the pins live in the shell's store, committed before
// the screen shows a change.

const desktop = useDesktop('durable-state');

const cardTitles = (page) =>
  page.evaluate(`[...document.querySelectorAll('article.task-card')].map((card) => ({
    title: card.querySelector('.task-card__title')?.textContent,
    done: card.querySelector('input[type=checkbox]')?.checked ?? false,
  }))`);

async function waitForCards(page, titles, what) {
  let seen = [];
  await waitFor(
    async () => {
      seen = await cardTitles(page);
      return titles.every((title) => seen.some((card) => card.title === title));
    },
    { what: () => `${what} (the board shows ${JSON.stringify(seen.map((c) => c.title))})`, timeout: 20_000 },
  );
  return seen;
}

async function quickCreate(page, text, title) {
  await page.evaluate(`document.activeElement?.blur(), true`);
  await pressKey(page, '/');
  await typeInto(page, '.quick-create input[aria-label="任务描述"]', text);
  await pressKey(page, 'Enter');
  await waitForCards(page, [title], `a card "${title}"`);
  await page.waitUntil(`!document.querySelector('.quick-create')`, { what: 'the bar to close' });
}

async function startApp(dirs) {
  const app = await desktop.launch({ dirs });
  const main = await app.mainPage();
  await dismissAssistantGuide(main);
  return { app, main };
}

async function killed(app) {
  app.signal('SIGKILL');
  await app.waitForExit();
}

// CORVANE_E2E_REPEAT=5 runs each way five times (the release check); one run each in `make test`.
const REPEAT = Math.max(1, Number(process.env.CORVANE_E2E_REPEAT) || 1);
const STOPS = [
  ['kill -9', killed],
  ['a normal quit', (app) => app.quit()],
];

describe('offline work survives the app stopping', { timeout: 300_000 * REPEAT }, () => {
  for (const [how, stop] of STOPS) {
    for (let run = 1; run <= REPEAT; run++) {
      test(`changes made with the service stopped are all on the board after ${how} and a restart, and land once (run ${run})`, async () => {
        let { app, main } = await startApp();
        const token = await waitFor(() => appAccessToken(main), { what: 'the guest session' });
        await quickCreate(main, '明天上午9点基础任务', '基础任务');

        await desktop.service.stop();
        const titles = ['离线一', '离线二', '离线三', '离线四', '离线五'];
        for (const title of titles) {
          await quickCreate(main, `明天下午3点${title}`, title);
          await sleep(200 + Math.random() * 400);
        }
        await click(main, 'article.task-card[aria-label="基础任务"] input[type=checkbox]');
        await main.waitUntil(`document.querySelector('article.task-card[aria-label="基础任务"] input[type=checkbox]')?.checked === true`, {
          what: 'the tick shown',
        });
        // The screen shows only what is kept, so stopping right after it loses nothing.
        await sleep(Math.random() * 300);
        await stop(app);

        ({ app, main } = await startApp(app.dirs));
        const shown = await waitForCards(main, [...titles, '基础任务'], 'the offline work after the restart');
        assert.equal(shown.find((card) => card.title === '基础任务')?.done, true, 'the tick is kept');
        const queued = (await readDesktopStore(main)).state.pendingOperations;
        assert.equal(queued.filter((op) => op.method === 'POST').length, titles.length);

        await desktop.restartService();
        const landed = await waitFor(
          async () => {
            const tasks = await serviceCall(desktop.service.url, 'GET', '/tasks?limit=500', { token });
            const base = tasks.find((t) => t.title === '基础任务');
            return titles.every((title) => tasks.some((t) => t.title === title)) && base?.taskState === 'done' && tasks;
          },
          { what: 'the offline work on the service', timeout: 70_000, interval: 500 },
        );
        for (const title of titles) assert.equal(landed.filter((t) => t.title === title).length, 1, `${title} created once`);
        await waitFor(async () => (await readDesktopStore(main)).state.pendingOperations.length === 0, { what: 'an empty queue' });
        await app.quit();
        // The next run starts with the service up, as this one did.
      });
    }
  }
});

describe('mixed offline changes across the main window and the editor survive kill -9', { timeout: 300_000 }, () => {
  test('creates in both windows, a rename, a deletion and a tick: shown after the restart, and on the service once', async () => {
    let { app, main } = await startApp();
    const token = await waitFor(() => appAccessToken(main), { what: 'the guest session' });
    await quickCreate(main, '明天上午9点待改名', '待改名');
    await quickCreate(main, '明天上午10点待删除', '待删除');
    await quickCreate(main, '明天上午11点待完成', '待完成');
    await desktop.service.stop();

    const inEditor = async (text) => {
      await xdotool(desktop.display, 'key', '--delay', '50', 'ctrl+n');
      const modal = await app.attach(isTaskModalPage, { what: 'the task editor' });
      await typeInto(modal, '#task-title', text);
      await clickClosing(modal, 'button.task-editor__submit');
      await app.waitForNoPage(isTaskModalPage, { what: 'the editor to close after saving' });
    };
    await inEditor('编辑器离线一');
    await quickCreate(main, '明天下午2点快捷离线', '快捷离线');
    await inEditor('编辑器离线二');

    await click(main, 'article.task-card[aria-label="待改名"] .task-card__title');
    const modal = await app.attach(isTaskModalPage, { what: 'the editor of 待改名' });
    await modal.waitUntil(`document.querySelector('#task-title')?.value === '待改名'`, { what: 'the editor to load the task' });
    await modal.evaluate(`document.querySelector('#task-title').select(), true`);
    await modal.client.Input.insertText({ text: '已改名' });
    await clickClosing(modal, 'button.task-editor__submit');
    await app.waitForNoPage(isTaskModalPage, { what: 'the editor to close after the rename' });

    // The card's tools show while the pointer is over it.
    await hover(main, 'article.task-card[aria-label="待删除"]');
    await click(main, 'article.task-card[aria-label="待删除"] button[aria-label="删除任务"]');
    await clickText(main, '确定', '[role="dialog"]');
    await click(main, 'article.task-card[aria-label="待完成"] input[type=checkbox]');
    const expected = ['编辑器离线一', '快捷离线', '编辑器离线二', '已改名', '待完成'];
    await waitForCards(main, expected, 'every change on the board');
    await main.waitUntil(
      `!document.querySelector('article.task-card[aria-label="待删除"]') && document.querySelector('article.task-card[aria-label="待完成"] input[type=checkbox]')?.checked === true`,
      { what: 'the deletion and the tick shown' },
    );
    await killed(app);

    ({ app, main } = await startApp(app.dirs));
    const shown = await waitForCards(main, expected, 'the offline work after the restart');
    assert.equal(shown.some((card) => card.title === '待删除'), false, 'the deletion is kept');
    assert.equal(shown.some((card) => card.title === '待改名'), false, 'the rename is kept');
    assert.equal(shown.find((card) => card.title === '待完成')?.done, true, 'the tick is kept');

    await desktop.restartService();
    const tasks = await waitFor(
      async () => {
        const all = await serviceCall(desktop.service.url, 'GET', '/tasks?limit=500', { token });
        const settled =
          expected.every((title) => all.some((t) => t.title === title)) &&
          !all.some((t) => t.title === '待删除' || t.title === '待改名') &&
          all.find((t) => t.title === '待完成')?.taskState === 'done';
        return settled && all;
      },
      { what: 'the mixed changes on the service', timeout: 70_000, interval: 500 },
    );
    for (const title of expected) assert.equal(tasks.filter((t) => t.title === title).length, 1, `${title} once`);
    await app.quit();
  });
});

describe('a kill right after the first start', { timeout: 120_000 }, () => {
  test('keeps the same guest and its task', async () => {
    const startedAt = Date.now();
    let { app, main } = await startApp();
    await waitFor(() => appAccessToken(main), { what: 'the guest session' });
    await quickCreate(main, '明天上午10点首启任务', '首启任务');
    const user = await main.evaluate(STORED_USER);
    assert.equal(user?.role, 'GUEST');
    await sleep(Math.max(0, 2000 - (Date.now() - startedAt)));
    await killed(app);

    ({ app, main } = await startApp(app.dirs));
    const token = await waitFor(() => appAccessToken(main), { what: 'the guest session after the restart' });
    await waitForCards(main, ['首启任务'], 'the first task after the restart');
    await main.waitUntil(`(async () => (await ${STORED_USER})?.id === ${js(user.id)})()`, { what: 'the same guest' });
    const tasks = await serviceCall(desktop.service.url, 'GET', '/tasks?limit=500', { token });
    assert.equal(tasks.filter((t) => t.title === '首启任务').length, 1, 'the task belongs to the same account');
    await app.quit();
  });
});
