import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { js } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { click, clickText, dismissAssistantGuide, typeInto } from './lib/input.mjs';
import { appAccessToken, serviceCall } from './lib/service-api.mjs';
import { signInWithEmail } from './lib/sign-in.mjs';
import { waitFor } from './lib/wait.mjs';

const desktop = useDesktop('assistant');
const TAB = '[aria-label="AI 助手"]';
const INPUT = '[aria-label="AI 指令"]';
const DIALOG = '[role="dialog"]';

// The newest draft card's field: earlier cards stay in the conversation.
const LAST_CARD = `[...document.querySelectorAll('.ai-draft')].pop()`;

const fieldValue = (page, labelText) =>
  page.evaluate(`(() => {
    const label = [...${LAST_CARD}.querySelectorAll('label')].find((l) => l.textContent.trim() === ${js(labelText)});
    return label ? document.getElementById(label.htmlFor)?.value ?? null : null;
  })()`);

// Types a value over a picker's text and leaves the field, as a user would.
const setField = (page, labelText, value) =>
  page.evaluate(`(() => {
    const label = [...${LAST_CARD}.querySelectorAll('label')].find((l) => l.textContent.trim() === ${js(labelText)});
    const field = document.getElementById(label.htmlFor);
    field.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, ${js(value)});
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.blur();
  })()`);

describe('the assistant in the desktop app', { timeout: 300_000 }, () => {
  let main;
  let token;
  const serviceTasks = async () => serviceCall(desktop.service.url, 'GET', '/tasks?limit=1000', { token });

  async function send(text) {
    await typeInto(main, INPUT, text);
    await click(main, '[aria-label="发送"]');
  }

  before(
    async () => {
      const app = await desktop.launch();
      main = await app.mainPage();
    },
    { timeout: 60_000 },
  );

  test('a guest is sent to sign-in instead', async () => {
    await dismissAssistantGuide(main);
    await main.waitUntil(`!!document.querySelector(${js(TAB)})`, { what: 'the assistant tab' });
    await click(main, TAB);
    await main.waitUntil(`[...document.querySelectorAll(${js(DIALOG)})].some((d) => d.textContent.includes('验证码登录'))`, {
      what: 'the sign-in dialog',
    });
    assert.equal(await main.evaluate(`!!document.querySelector(${js(INPUT)})`), false);
    await main.evaluate(`document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);
    await signInWithEmail(desktop, main, 'planner@example.com');
    token = await appAccessToken(main);
  });

  test('a typed task becomes a draft with a due date; its duration moves the due time; confirming creates it', async () => {
    await click(main, TAB);
    await main.waitUntil(`!!document.querySelector(${js(INPUT)})`, { what: 'the panel' });
    await send('下周三前整理竞品分析报告');
    await main.waitUntil(`!!document.querySelector('.ai-draft')`, { what: 'the draft card', timeout: 30_000 });
    const title = await main.evaluate(`document.querySelector('.ai-draft input[type=text]').value`);
    assert.match(title, /竞品分析报告/);
    const due = await fieldValue(main, '截止时间');
    assert.ok(due, 'the draft has a due date');
    await clickText(main, '2时', '.ai-draft');
    await waitFor(async () => (await fieldValue(main, '截止时间')) !== due, { what: 'the due time to move' });
    await clickText(main, '✓ 确认创建');
    await waitFor(async () => (await serviceTasks()).some((task) => task.title === title && task.dueDate), {
      what: 'the task on the service',
    });
    await main.waitUntil(`document.body.innerText.includes(${js(title)})`, { what: 'the task on the board' });
    await main.screenshot(desktop.artifact('assistant-draft.png'));
  });

  test('a breakdown creates subtasks under a parent with a due date', async () => {
    await send('帮我拆解准备Q2汇报PPT');
    await main.waitUntil(`[...document.querySelectorAll('button')].some((b) => b.textContent.includes('创建父任务及子任务'))`, {
      what: 'the breakdown confirmation',
      timeout: 30_000,
    });
    if (!(await fieldValue(main, '截止时间'))) await setField(main, '截止时间', '2026-12-31 18:00');
    await waitFor(async () => Boolean(await fieldValue(main, '截止时间')), { what: 'the parent due date' });
    await clickText(main, '✓ 创建父任务及子任务');
    await waitFor(
      async () => {
        const tasks = await serviceTasks();
        const parent = tasks.find((task) => /Q2汇报PPT/.test(task.title) && !task.parentId && task.dueDate);
        return parent && tasks.filter((task) => task.parentId === parent.id).length >= 2;
      },
      { what: 'a parent with its subtasks on the service' },
    ).catch(async (error) => {
      const tasks = await serviceTasks();
      error.message += `; tasks: ${JSON.stringify(tasks.map((t) => [t.title, t.id, t.parentId, t.dueDate]))}; draft due ${await fieldValue(main, '截止时间')}; page: ${(await main.evaluate('document.querySelector(".ai-panel")?.innerText'))?.slice(-600)}`;
      throw error;
    });
    // The service made the parent: the board shows it at once, beside its subtasks.
    const parent = (await serviceTasks()).find((task) => /Q2汇报PPT/.test(task.title) && !task.parentId);
    await main.waitUntil(`!!document.querySelector(${js(`article.task-card[data-title=${JSON.stringify(parent.title)}]`)})`, {
      what: `the parent "${parent.title}" on the board`,
    });
  });

  test('the smart schedule groups by energy level, and adopting two items orders them 0 and 1', async () => {
    // Two tasks for any time, and one that starts tomorrow, which has no place in today's plan.
    for (const title of ['回复客户邮件', '整理发票']) await serviceCall(desktop.service.url, 'POST', '/tasks', { token, body: { title } });
    await serviceCall(desktop.service.url, 'POST', '/tasks', {
      token,
      body: { title: '明天开始的评审', startDate: new Date(Date.now() + 86_400_000).toISOString(), importance: 'high' },
    });
    await main.evaluate(`__CORVANE_NATIVE__.emit('corvane:store-changed', {}), true`);
    await main.waitUntil(`!!document.querySelector('article.task-card[data-title="明天开始的评审"]')`, { what: 'the task starting tomorrow on the board' });
    await clickText(main, '智能排程');
    await main.waitUntil(`!!document.querySelector('[aria-label="今日智能排程建议"] input[type=checkbox]')`, {
      what: 'the schedule popover with items',
      timeout: 30_000,
    });
    const groups = await main.evaluate(
      `[...document.querySelectorAll('[aria-label="今日智能排程建议"] section')].map((s) => s.getAttribute('aria-label'))`,
    );
    assert.ok(groups.length > 0 && groups.every((label) => /时段|时间/.test(label)), JSON.stringify(groups));
    const picked = await main.evaluate(
      `[...document.querySelectorAll('[aria-label="今日智能排程建议"] input[type=checkbox]')].slice(0, 2).map((c) => c.getAttribute('aria-label'))`,
    );
    assert.equal(picked.length, 2);
    for (const title of picked) await click(main, `[aria-label="今日智能排程建议"] input[aria-label=${js(title)}]`);
    await clickText(main, '采纳选中 (2)');
    await waitFor(
      async () => {
        const tasks = await serviceTasks();
        const orders = picked.map((title) => tasks.find((task) => task.title === title)?.order);
        return orders[0] === 0 && orders[1] === 1;
      },
      { what: 'orders 0 and 1 on the service' },
    );
    const titles = await main.evaluate(`[...document.querySelectorAll('[aria-label="今日智能排程建议"] input[type=checkbox]')].map((c) => c.getAttribute('aria-label'))`);
    assert.ok(!titles.includes('明天开始的评审'), JSON.stringify(titles));
    // Adopting everything keeps every start before its due time.
    await clickText(main, '✨ 全部采纳');
    await main.waitUntil(`document.querySelectorAll('[aria-label="今日智能排程建议"] .ai-schedule__adopted').length === ${titles.length}`, {
      what: 'every item adopted',
    });
    const tasks = await serviceTasks();
    const late = tasks.filter((task) => task.startDate && task.dueDate && Date.parse(task.startDate) > Date.parse(task.dueDate));
    assert.deepEqual(late.map((task) => [task.title, task.startDate, task.dueDate]), []);
  });
});
