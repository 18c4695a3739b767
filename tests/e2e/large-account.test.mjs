import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { js } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { click, dismissAssistantGuide } from './lib/input.mjs';
import { appAccessToken, serviceCall } from './lib/service-api.mjs';
import { signedInUser } from './lib/sign-in.mjs';
import { waitFor } from './lib/wait.mjs';

const desktop = useDesktop('large-account');

// 595 tasks done long ago, then five new open ones due today: an account past one page of
// tasks, whose newest tasks come last in every order the service has.
const DONE = 595;
const NEWEST = ['新任务一', '新任务二', '新任务三', '新任务四', '新任务五'];

const now = new Date();
const longAgo = new Date(now.getTime() - 60 * 86_400_000).toISOString();
const todayAt = (hour, minute) => new Date(now.getFullYear(), now.getMonth(), now.getDate(), hour, minute).toISOString();
const todayCell = `[role="gridcell"][data-day="${now.getMonth() + 1}月${now.getDate()}日"]`;

const cardTitles = (page) =>
  page.evaluate(`[...document.querySelectorAll('article.task-card .task-card__title')].map((title) => title.textContent)`);
const storedTaskCount = (page) =>
  page.evaluate(`JSON.parse(localStorage.getItem('corvane-task-store') ?? '{}').state?.tasks?.length ?? 0`);

describe('an account of 600 tasks', { timeout: 300_000 }, () => {
  let app;
  let main;

  async function start(dirs) {
    app = await desktop.launch({ dirs });
    main = await app.mainPage();
    await dismissAssistantGuide(main);
  }

  before(
    async () => {
      await start();
      await waitFor(async () => (await signedInUser(main))?.role === 'GUEST', { what: 'the guest session', timeout: 30_000 });
      const token = await appAccessToken(main);
      const create = (body) => serviceCall(desktop.service.url, 'POST', '/tasks', { token, body });
      for (let i = 0; i < DONE; i++) {
        await create({ title: `旧任务 ${i}`, taskState: 'done', completedAt: longAgo, description: '早已完成' });
      }
      for (const [i, title] of NEWEST.entries()) {
        await create({ title, dueDate: todayAt(18, i), importance: 'high' });
      }
      // The app was started before any of it; it learns of it at its next start.
      const { graceful } = await app.quit();
      assert.equal(graceful, true);
      await start(app.dirs);
    },
    { timeout: 180_000 },
  );

  test('the board shows the newest open tasks after a restart, and the window holds every task', async () => {
    let seen = [];
    await waitFor(
      async () => {
        seen = await cardTitles(main);
        return NEWEST.every((title) => seen.includes(title));
      },
      { what: () => `the five newest tasks on the board (it shows ${JSON.stringify(seen.slice(0, 20))})`, timeout: 30_000 },
    );
    const today = await main.evaluate(
      `[...document.querySelectorAll('section.board-column[aria-label="今天"] .task-card__title')].map((t) => t.textContent)`,
    );
    assert.deepEqual([...today].sort(), [...NEWEST].sort());
    await waitFor(async () => (await storedTaskCount(main)) === DONE + NEWEST.length, { what: 'all 600 tasks loaded and kept' });
    await main.screenshot(desktop.artifact('board.png'));
  });

  test('the calendar shows them on today\'s cell, all five in its drawer', async () => {
    await main.evaluate(`location.hash = '#/calendar', true`);
    await main.waitUntil(`document.querySelectorAll(${js(`${todayCell} .calendar-chip`)}).length === 3`, {
      what: "three chips in today's cell",
      timeout: 20_000,
    });
    const chips = await main.evaluate(`[...document.querySelectorAll(${js(`${todayCell} .calendar-chip`)})].map((c) => c.textContent)`);
    assert.ok(chips.every((title) => NEWEST.includes(title)), `chips ${chips}`);
    assert.equal(await main.evaluate(`document.querySelector(${js(`${todayCell} .calendar-cell__more`)}).textContent`), '+2 更多');
    await click(main, `${todayCell} .calendar-cell__more`);
    await main.waitUntil(`!!document.querySelector('.calendar-drawer')`, { what: 'the day drawer' });
    const drawer = await main.evaluate(`document.querySelector('.calendar-drawer').textContent`);
    for (const title of NEWEST) assert.ok(drawer.includes(title), `${title} in the drawer: ${drawer}`);
    await main.screenshot(desktop.artifact('calendar.png'));
  });
});
