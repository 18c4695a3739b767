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

// Twenty changes of every kind across the main window and the editor, made with the service
// stopped: creates in both, ticks, renames and deletions, also of tasks made offline. `model`
// follows what each change shows: title → done.
function offlineChanges(run) {
  const { desktop: d, model } = run;
  const quick = (title) => async () => {
    await quickCreate(run.main, `明天下午3点${title}`, title);
    model.set(title, false);
  };
  const editor = (title) => async () => {
    await xdotool(d.display, 'key', '--delay', '50', 'ctrl+n');
    const modal = await run.app.attach(isTaskModalPage, { what: 'the task editor' });
    await typeInto(modal, '#task-title', title);
    await clickClosing(modal, 'button.task-editor__submit');
    await run.app.waitForNoPage(isTaskModalPage, { what: 'the editor to close after saving' });
    await waitForCards(run.main, [title], `a card "${title}"`);
    model.set(title, false);
  };
  const tick = (title) => async () => {
    const box = `article.task-card[data-title=${js(title)}] input[type=checkbox]`;
    await click(run.main, box);
    await run.main.waitUntil(`document.querySelector(${js(box)})?.checked === true`, { what: `the tick of ${title} shown` });
    model.set(title, true);
  };
  const rename = (from, to) => async () => {
    await click(run.main, `article.task-card[data-title=${js(from)}] .task-card__title`);
    const modal = await run.app.attach(isTaskModalPage, { what: `the editor of ${from}` });
    await modal.waitUntil(`document.querySelector('#task-title')?.value === ${js(from)}`, { what: 'the editor to load the task' });
    await modal.evaluate(`document.querySelector('#task-title').select(), true`);
    await modal.client.Input.insertText({ text: to });
    await clickClosing(modal, 'button.task-editor__submit');
    await run.app.waitForNoPage(isTaskModalPage, { what: `the editor to close after renaming ${from}` });
    await waitForCards(run.main, [to], `the renamed card "${to}"`);
    model.set(to, model.get(from));
    model.delete(from);
  };
  const remove = (title) => async () => {
    const card = `article.task-card[data-title=${js(title)}]`;
    // The card's tools show while the pointer is over it.
    await hover(run.main, card);
    await click(run.main, `${card} button[aria-label="删除任务"]`);
    await clickText(run.main, '确定', '[role="dialog"]');
    await run.main.waitUntil(`!document.querySelector(${js(card)})`, { what: `the deletion of ${title} shown` });
    model.delete(title);
  };
  return [
    quick('离线一'),
    editor('编辑器一'),
    tick('待完成'),
    quick('离线二'),
    rename('待改名', '已改名'),
    editor('编辑器二'),
    remove('待删除'),
    quick('离线三'),
    tick('离线一'),
    rename('离线二', '离线二改'),
    editor('编辑器三'),
    remove('离线三'),
    quick('离线四'),
    tick('编辑器一'),
    editor('编辑器四'),
    rename('编辑器二', '编辑器二改'),
    quick('离线五'),
    remove('离线四'),
    tick('离线五'),
    quick('离线六'),
  ];
}

describe('offline work across the main window and the editor survives the app stopping', { timeout: 360_000 * REPEAT }, () => {
  for (const [how, stop] of STOPS) {
    for (let time = 1; time <= REPEAT; time++) {
      test(`mixed changes made with the service stopped are all shown after ${how} at a random moment and a restart, and land once (run ${time})`, async () => {
        const run = { desktop, model: new Map(), ...(await startApp()) };
        const token = await waitFor(() => appAccessToken(run.main), { what: 'the guest session' });
        const every = ['待改名', '待删除', '待完成'];
        for (const title of every) await quickCreate(run.main, `明天上午9点${title}`, title);
        for (const title of every) run.model.set(title, false);
        await desktop.service.stop();

        const changes = offlineChanges(run);
        // At least twelve changes, then a stop at any moment after the last one showed: the
        // screen shows only what is kept.
        const made = 12 + Math.floor(Math.random() * (changes.length - 11));
        for (const change of changes.slice(0, made)) await change();
        await sleep(Math.random() * 300);
        await stop(run.app);
        const titles = [...run.model.keys()];
        const named = new Set(['待改名', '待删除', '离线二', '离线三', '离线四', '编辑器二', ...titles]);
        const gone = [...named].filter((title) => !run.model.has(title));

        ({ app: run.app, main: run.main } = await startApp(run.app.dirs));
        const shown = await waitForCards(run.main, titles, `the ${made} offline changes after the restart`);
        for (const [title, done] of run.model) assert.equal(shown.find((card) => card.title === title)?.done, done, `${title} ticked: ${done}`);
        for (const title of gone) assert.equal(shown.some((card) => card.title === title), false, `${title} is gone`);

        await desktop.restartService();
        let tasks = [];
        await waitFor(
          async () => {
            tasks = await serviceCall(desktop.service.url, 'GET', '/tasks?limit=500', { token });
            return (
              [...run.model].every(([title, done]) => tasks.some((t) => t.title === title && (t.taskState === 'done') === done)) &&
              !tasks.some((t) => gone.includes(t.title))
            );
          },
          { what: () => `the offline changes on the service (it holds ${JSON.stringify(tasks.map((t) => [t.title, t.taskState]))})`, timeout: 70_000, interval: 500 },
        );
        for (const title of titles) assert.equal(tasks.filter((t) => t.title === title).length, 1, `${title} once`);
        assert.equal(tasks.length, titles.length, 'nothing else on the service');
        await waitFor(async () => (await readDesktopStore(run.main)).state.pendingOperations.length === 0, { what: 'an empty queue' });
        await run.app.quit();
        // The next run starts with the service up, as this one did.
      });
    }
  }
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
