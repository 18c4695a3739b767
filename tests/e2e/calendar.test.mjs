import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { js } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { click, clickText } from './lib/input.mjs';
import { appAccessToken, serviceCall } from './lib/service-api.mjs';
import { signedInUser } from './lib/sign-in.mjs';
import { waitFor } from './lib/wait.mjs';

const desktop = useDesktop('calendar');
const TITLE = '每日站会';

const label = (date) => `${date.getMonth() + 1}月${date.getDate()}日`;
const cell = (date) => `[role="gridcell"][data-day="${label(date)}"]`;
// The visible cells and whether each shows the task.
const cellsWithTask = (page) =>
  page.evaluate(`[...document.querySelectorAll('[role="gridcell"]')].map((c) => [c.dataset.day,
    [...c.querySelectorAll('.calendar-chip')].some((chip) => chip.textContent.includes(${js(TITLE)}))])`);

async function screenshotBothThemes(page, name) {
  await page.screenshot(desktop.artifact(`${name}-light.png`));
  await page.evaluate(`document.documentElement.classList.add('dark'), true`);
  await page.screenshot(desktop.artifact(`${name}-dark.png`));
  await page.evaluate(`document.documentElement.classList.remove('dark'), true`);
}

describe('the calendar page', { timeout: 240_000 }, () => {
  let app;
  let main;
  let token;
  let taskId;
  // The month grid starts on the Monday on or before the 1st.
  const now = new Date();
  const first = new Date(now.getFullYear(), now.getMonth(), 1);
  const gridStart = new Date(first.getFullYear(), first.getMonth(), 1 - ((first.getDay() + 6) % 7));
  const wednesday = new Date(gridStart.getFullYear(), gridStart.getMonth(), gridStart.getDate() + 9);

  before(
    async () => {
      app = await desktop.launch();
      main = await app.mainPage();
      await waitFor(async () => (await signedInUser(main))?.role === 'GUEST', { what: 'the guest session', timeout: 30_000 });
      token = await appAccessToken(main);
      // A daily series that began three days before the visible range, due at 10:00.
      const start = new Date(gridStart.getFullYear(), gridStart.getMonth(), gridStart.getDate() - 3, 10);
      const task = await serviceCall(desktop.service.url, 'POST', '/tasks', {
        token,
        body: { title: TITLE, dueDate: start.toISOString(), recurrenceRule: { freq: 'daily' }, importance: 'low' },
      });
      taskId = task.id;
      await main.evaluate(`location.hash = '#/calendar', location.reload(), true`);
    },
    { timeout: 60_000 },
  );

  test('a daily task shows on every visible day, the last one included', async () => {
    const cells = await waitFor(
      async () => {
        const found = await cellsWithTask(main);
        return found.length >= 28 && found.every(([, shown]) => shown) && found;
      },
      { what: `"${TITLE}" on every day of the month grid`, timeout: 20_000 },
    );
    assert.equal(cells.length % 7, 0);
    assert.equal(cells[0][0], label(gridStart));
    assert.equal(await main.evaluate(`document.querySelector('#calendar-title').textContent`), `${now.getFullYear()}年 ${now.getMonth() + 1}月`);
  });

  test('an occurrence skipped through the instance dialog disappears and the service records the skip', async () => {
    await click(main, `${cell(wednesday)} .calendar-chip`);
    await main.waitUntil(`!!document.querySelector('[role="dialog"][aria-label="周期任务详情"]')`, { what: 'the instance dialog' });
    await clickText(main, '删除本期', '[role="dialog"]');
    await clickText(main, '确定', '[role="dialog"]');
    await waitFor(async () => {
      const found = new Map(await cellsWithTask(main));
      return found.get(label(wednesday)) === false;
    }, { what: `the occurrence of ${label(wednesday)} to disappear` });
    const shown = (await cellsWithTask(main)).filter(([, on]) => on).map(([day]) => day);
    assert.equal(shown.length, (await cellsWithTask(main)).length - 1, 'only that day lost its occurrence');
    const history = await serviceCall(desktop.service.url, 'GET', `/tasks/${taskId}/history`, { token });
    const skipped = history.filter((record) => record.skipped);
    assert.equal(skipped.length, 1);
    assert.equal(new Date(skipped[0].scheduledDate).toDateString(), wednesday.toDateString());
    await screenshotBothThemes(main, 'calendar-month');
  });

  test('the week and day views', async () => {
    await clickText(main, '周', '.calendar__views');
    await main.waitUntil(`document.querySelectorAll('[role="gridcell"]').length === 7`, { what: 'the week grid' });
    await screenshotBothThemes(main, 'calendar-week');
    await clickText(main, '日', '.calendar__views');
    await main.waitUntil(`!!document.querySelector('.calendar-day')`, { what: 'the day view' });
    assert.match(await main.evaluate(`document.querySelector('.calendar-day__summary').textContent`), /^共 1 个任务 · [01] 待完成$/);
    await screenshotBothThemes(main, 'calendar-day');
  });
});
