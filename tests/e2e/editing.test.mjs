import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { js } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { click, clickClosing, clickText, dismissAssistantGuide, pressKey, typeInto } from './lib/input.mjs';
import { isTaskModalPage } from './lib/routes.mjs';
import { appAccessToken, serviceCall } from './lib/service-api.mjs';
import { signInWithEmail } from './lib/sign-in.mjs';
import { sleep, waitFor } from './lib/wait.mjs';

// Saves that land whole: a task made anywhere can be edited as it stands, and two devices (two
// app profiles) signed in to one account that edit different fields of one task while the
// service is away both keep their change.

const desktop = useDesktop('editing');
const EMAIL = 'two-devices@example.com';
const card = (title) => `article.task-card[data-title=${js(title)}]`;

// The service sends one code per address a minute.
const CODE_INTERVAL_MS = 61_000;
let lastCodeAt = 0;

async function startSignedIn() {
  const app = await desktop.launch();
  const main = await app.mainPage();
  await dismissAssistantGuide(main);
  await sleep(Math.max(0, lastCodeAt + CODE_INTERVAL_MS - Date.now()));
  lastCodeAt = Date.now();
  await signInWithEmail(desktop, main, EMAIL);
  return { app, main };
}

async function edit(app, main, title, change) {
  await click(main, `${card(title)} .task-card__title`);
  const modal = await app.attach(isTaskModalPage, { what: `the editor of ${title}` });
  await modal.waitUntil(`document.querySelector('#task-title')?.value === ${js(title)}`, { what: 'the editor to load the task' });
  await change(modal);
  await clickClosing(modal, 'button.task-editor__submit');
  await app.waitForNoPage(isTaskModalPage, { what: 'the editor to close after saving' });
}

const shown = (main, title) =>
  main.evaluate(`(() => {
    const card = document.querySelector(${js(card(title))});
    return card && card.querySelector('.task-card__importance')?.textContent;
  })()`);

describe('a repeating task made in the quick-create bar', { timeout: 120_000 }, () => {
  test('opens from its plan, takes a new title and saves without complaint', async () => {
    const app = await desktop.launch();
    const main = await app.mainPage();
    await dismissAssistantGuide(main);
    const token = await waitFor(() => appAccessToken(main), { what: 'the guest session' });
    await main.evaluate(`document.activeElement?.blur(), true`);
    await pressKey(main, '/');
    await typeInto(main, '.quick-create input[aria-label="任务描述"]', '每天下午3点锻炼');
    await pressKey(main, 'Enter');
    await main.waitUntil(`!!document.querySelector(${js(card('锻炼'))})`, { what: 'the repeating task on the board' });
    await main.waitUntil(`!document.querySelector('.quick-create')`, { what: 'the bar to close' });

    await click(main, `${card('锻炼')} .task-card__title`);
    await main.waitUntil(`!!document.querySelector('[role="dialog"][aria-label="周期任务详情"]')`, { what: 'the plan of the repeating task' });
    await clickText(main, '编辑重复计划', '[role="dialog"][aria-label="周期任务详情"]');
    const modal = await app.attach(isTaskModalPage, { what: 'the editor of the plan' });
    await modal.waitUntil(`document.querySelector('#task-title')?.value === '锻炼'`, { what: 'the editor to load the plan' });
    await modal.evaluate(`document.querySelector('#task-title').select(), true`);
    await modal.client.Input.insertText({ text: '晨练' });
    await clickClosing(modal, 'button.task-editor__submit');
    await app.waitForNoPage(isTaskModalPage, { what: 'the editor to close after saving' }).catch(async (error) => {
      error.message += `; the editor says: ${await modal.evaluate(`document.querySelector('.task-editor')?.innerText`).catch(() => '(gone)')}`;
      throw error;
    });
    const [task] = await serviceCall(desktop.service.url, 'GET', '/tasks?limit=500', { token });
    assert.equal(task.title, '晨练');
    assert.equal(task.recurrenceRule?.freq, 'daily');
    assert.ok(Date.parse(task.dueDate) > Date.parse(task.startDate), `due ${task.dueDate} after start ${task.startDate}`);
    await app.quit();
  });
});

describe('two devices edit one task offline', { timeout: 360_000 }, () => {
  test('a new title on one and a new importance on the other both land, and both boards show both', async () => {
    let a = await startSignedIn();
    await a.main.evaluate(`document.activeElement?.blur(), true`);
    await pressKey(a.main, '/');
    await typeInto(a.main, '.quick-create input[aria-label="任务描述"]', '明天上午9点季度复盘');
    await pressKey(a.main, 'Enter');
    await a.main.waitUntil(`!!document.querySelector(${js(card('季度复盘'))})`, { what: 'the task on the first board' });
    const token = await waitFor(() => appAccessToken(a.main), { what: 'the first session' });

    // The second device signs in once the service lets it send another code.
    let b = await startSignedIn();
    await b.main.waitUntil(`!!document.querySelector(${js(card('季度复盘'))})`, { what: 'the task on the second board', timeout: 20_000 });

    await desktop.service.stop();
    await edit(a.app, a.main, '季度复盘', async (modal) => {
      await modal.evaluate(`document.querySelector('#task-title').select(), true`);
      await modal.client.Input.insertText({ text: '年度复盘' });
    });
    await edit(b.app, b.main, '季度复盘', (modal) => clickText(modal, '高重要度', '[aria-label="重要度"]'));
    await a.main.waitUntil(`!!document.querySelector(${js(card('年度复盘'))})`, { what: 'the new title on the first board' });
    assert.equal(await shown(b.main, '季度复盘'), '高', 'the new importance on the second board');

    await desktop.restartService();
    let task;
    await waitFor(
      async () => {
        [task] = await serviceCall(desktop.service.url, 'GET', '/tasks?limit=500', { token });
        return task?.title === '年度复盘' && task.importance === 'high';
      },
      { what: () => `both changes on the service (it holds ${JSON.stringify(task && { title: task.title, importance: task.importance })})`, timeout: 70_000, interval: 500 },
    );

    // Each board shows both once it loads what the service holds (here: the next start).
    for (const device of [a, b]) await device.app.quit();
    for (const [name, dirs] of [['a', a.app.dirs], ['b', b.app.dirs]]) {
      const app = await desktop.launch({ dirs });
      const main = await app.mainPage();
      await main.waitUntil(`document.querySelector(${js(card('年度复盘'))})?.querySelector('.task-card__importance')?.textContent === '高'`, {
        what: `both changes on board ${name}`,
        timeout: 20_000,
      });
      assert.equal(await main.evaluate(`!!document.querySelector(${js(card('季度复盘'))})`), false);
      if (name === 'a') a = { app, main };
      else b = { app, main };
    }
    for (const device of [a, b]) await device.app.quit();
  });
});
