import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { js } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { isStickyPage, isTaskModalPage, routeOf } from './lib/routes.mjs';
import { waitFor } from './lib/wait.mjs';

// The app driven by the keyboard alone: every step is a key event sent through the engine's
// input pipeline (CDP Input), never a click or a script calling focus() or click(). The page is
// only read, to see where focus is and what the keys did.

const desktop = useDesktop('keyboard');

const SHIFT = 8;
const KEYS = {
  Tab: { code: 'Tab', windowsVirtualKeyCode: 9 },
  Enter: { code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' },
  Escape: { code: 'Escape', windowsVirtualKeyCode: 27 },
  ' ': { code: 'Space', windowsVirtualKeyCode: 32, text: ' ' },
  End: { code: 'End', windowsVirtualKeyCode: 35 },
  Home: { code: 'Home', windowsVirtualKeyCode: 36 },
  ArrowLeft: { code: 'ArrowLeft', windowsVirtualKeyCode: 37 },
  ArrowUp: { code: 'ArrowUp', windowsVirtualKeyCode: 38 },
  ArrowRight: { code: 'ArrowRight', windowsVirtualKeyCode: 39 },
  ArrowDown: { code: 'ArrowDown', windowsVirtualKeyCode: 40 },
  p: { code: 'KeyP', windowsVirtualKeyCode: 80, text: 'p' },
  '/': { code: 'Slash', windowsVirtualKeyCode: 191, text: '/' },
  '?': { code: 'Slash', windowsVirtualKeyCode: 191, text: '?', modifiers: SHIFT },
};

async function press(page, key, { shift = false } = {}) {
  const { code, windowsVirtualKeyCode, text, modifiers = 0 } = KEYS[key];
  const held = modifiers | (shift ? SHIFT : 0);
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key, code, windowsVirtualKeyCode, text, modifiers: held });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key, code, windowsVirtualKeyCode, modifiers: held });
}

// What has focus, as the tests compare it.
const FOCUSED = `(() => {
  const el = document.activeElement;
  if (!el || el === document.body) return { tag: 'body' };
  return {
    tag: el.tagName.toLowerCase(),
    label: el.getAttribute('aria-label'),
    title: el.dataset.title ?? null,
    taskId: el.dataset.taskId ?? null,
    id: el.id || null,
  };
})()`;
const focused = (page) => page.evaluate(FOCUSED);

// Tab (or Shift+Tab) until `matches` holds for what has focus; fails naming every stop passed.
async function tabUntil(page, matches, what, { shift = false, limit = 40 } = {}) {
  const passed = [];
  for (let i = 0; i < limit; i++) {
    await press(page, 'Tab', { shift });
    const now = await focused(page);
    if (matches(now)) return now;
    passed.push(now.label ?? now.title ?? now.id ?? now.tag);
  }
  throw new Error(`${limit} presses of ${shift ? 'Shift+' : ''}Tab never reached ${what}; passed ${JSON.stringify(passed)}`);
}

const waitForFocus = (page, matches, what) =>
  waitFor(
    async () => {
      const now = await focused(page);
      return matches(now) && now;
    },
    { what },
  ).catch(async (error) => {
    error.message += `; focus is on ${JSON.stringify(await focused(page))}`;
    throw error;
  });

const cardExpr = (title) => `document.querySelector(${js(`article.task-card[data-title=${js(title)}]`)})`;
const isCard = (title) => (f) => f.tag === 'article' && (title === undefined || f.title === title);

async function typeText(page, text) {
  await page.client.Input.insertText({ text });
}

describe('the app from the keyboard alone', { timeout: 240_000 }, () => {
  let app;
  let main;
  desktop.launchBefore(async (launched) => {
    ({ app, main } = launched);
  });

  test('Escape closes the assistant guide on a first start', async () => {
    await main.waitUntil(`!!document.querySelector('.ai-guide')`, { what: 'the assistant guide' });
    await waitForFocus(main, (f) => f.tag === 'button', 'focus inside the guide');
    await press(main, 'Escape');
    await main.waitUntil(`!document.querySelector('.ai-guide')`, { what: 'the guide to close on Escape' });
    assert.equal(await main.evaluate(`localStorage.getItem('corvane:ai-guide-seen')`), 'true');
  });

  test('Tab walks the rail; Enter on an entry opens its page', async () => {
    await tabUntil(main, (f) => f.label === '日历', 'the rail entry "日历"');
    await press(main, 'Enter');
    await main.waitUntil(`location.hash === '#/calendar'`, { what: 'the calendar page' });
    await tabUntil(main, (f) => f.label === '任务看板', 'the rail entry "任务看板"', { shift: true });
    await press(main, 'Enter');
    await main.waitUntil(`['', '#', '#/'].includes(location.hash) && !!document.querySelector('.board')`, {
      what: 'the board again',
    });
  });

  test('"/" opens the quick-create bar; typed text and Enter create tasks on the board', async () => {
    for (const text of ['明天上午10点写键盘周报', '明天上午11点买键盘膜']) {
      await press(main, '/');
      await waitForFocus(main, (f) => f.label === '任务描述', 'the quick-create input');
      await typeText(main, text);
      await press(main, 'Enter');
      await main.waitUntil(`!document.querySelector('.quick-create')`, { what: 'the bar to close after creating' });
    }
    for (const title of ['写键盘周报', '买键盘膜']) {
      await main.waitUntil(`!!${cardExpr(title)}`, { what: `the card "${title}"` });
    }
  });

  test('the board is one tab stop; arrows move between its cards', async () => {
    const first = await tabUntil(main, isCard(), 'a card');
    assert.equal(
      await main.evaluate(`document.querySelectorAll('article.task-card[tabindex="0"]').length`),
      1,
      'one card takes Tab',
    );
    await press(main, 'ArrowDown');
    const second = await waitForFocus(main, (f) => isCard()(f) && f.taskId !== first.taskId, 'the next card');
    await press(main, 'ArrowUp');
    await waitForFocus(main, (f) => f.taskId === first.taskId, 'the first card again');
    await press(main, 'End');
    await waitForFocus(main, (f) => f.taskId === second.taskId, 'the last card of the column');
    await press(main, 'Home');
    await waitForFocus(main, (f) => f.taskId === first.taskId, 'the first card of the column');

    // Out of the board and back: Tab returns to the card last focused, not the first.
    await press(main, 'ArrowDown');
    await waitForFocus(main, (f) => f.taskId === second.taskId, 'the second card');
    await tabUntil(main, (f) => !isCard()(f), 'something after the board');
    await tabUntil(main, isCard(), 'the board again', { shift: true });
    assert.equal((await focused(main)).taskId, second.taskId);
    await main.screenshot(desktop.artifact('focused-card-light.png'));
    await main.evaluate(`document.documentElement.classList.add('dark'), true`);
    await main.screenshot(desktop.artifact('focused-card-dark.png'));
    await main.evaluate(`document.documentElement.classList.remove('dark'), true`);
  });

  test('"?" opens the help sheet and Escape closes it', async () => {
    await press(main, '?');
    await main.waitUntil(`!!document.querySelector('[role="dialog"][aria-modal="true"]')?.textContent.includes('键盘快捷键')`, {
      what: 'the help sheet',
    });
    await main.screenshot(desktop.artifact('help-light.png'));
    await main.evaluate(`document.documentElement.classList.add('dark'), true`);
    await main.screenshot(desktop.artifact('help-dark.png'));
    await main.evaluate(`document.documentElement.classList.remove('dark'), true`);
    await press(main, 'Escape');
    await main.waitUntil(`!document.querySelector('[role="dialog"]')`, { what: 'the help sheet to close' });
    await waitForFocus(main, isCard(), 'focus back on the card');
  });

  test('Enter opens the editor; Escape closes it; an edit saved with Enter reaches the board', async () => {
    if ((await focused(main)).title !== '写键盘周报') {
      await press(main, 'Home');
      if ((await waitForFocus(main, isCard(), 'a card')).title !== '写键盘周报') await press(main, 'ArrowDown');
    }
    const card = await waitForFocus(main, isCard('写键盘周报'), 'the card "写键盘周报"');

    await press(main, 'Enter');
    let modal = await app.attach(isTaskModalPage, { what: 'the editor opened with Enter' });
    assert.equal(routeOf(modal.target.url).params.get('taskId'), card.taskId);
    await modal.waitUntil(`document.querySelector('#task-title')?.value === '写键盘周报'`, { what: 'the editor to load the task' });
    await waitForFocus(modal, (f) => f.id === 'task-title', 'the title field');
    try {
      await press(modal, 'Escape');
    } catch (error) {
      if (!/WebSocket connection closed|Target closed/i.test(error.message)) throw error;
    }
    await app.waitForNoPage(isTaskModalPage, { what: 'the unchanged editor to close on Escape' });

    await waitForFocus(main, isCard('写键盘周报'), 'the card, still focused');
    await press(main, 'Enter');
    modal = await app.attach(isTaskModalPage, { what: 'the editor opened again' });
    await modal.waitUntil(`document.querySelector('#task-title')?.value === '写键盘周报'`, { what: 'the editor to load the task' });
    await waitForFocus(modal, (f) => f.id === 'task-title', 'the title field');
    await press(modal, 'End');
    await typeText(modal, '终稿');
    await modal.waitUntil(`document.querySelector('#task-title').value === '写键盘周报终稿'`, { what: 'the new title typed' });
    try {
      await press(modal, 'Enter');
    } catch (error) {
      if (!/WebSocket connection closed|Target closed/i.test(error.message)) throw error;
    }
    await app.waitForNoPage(isTaskModalPage, { what: 'the editor to close after saving' });
    await main.waitUntil(`${cardExpr('写键盘周报终稿')}?.dataset.taskId === ${js(card.taskId)}`, {
      what: 'the board to show the new title',
    });
  });

  test('Space completes the focused task and focus moves on; P pins the next one as a sticky note', async () => {
    const edited = await waitFor(() => main.evaluate(`${cardExpr('写键盘周报终稿')}?.dataset.taskId`), { what: 'the edited card' });
    const other = await main.evaluate(`${cardExpr('买键盘膜')}.dataset.taskId`);
    // Focus stays with the task through the reload that followed the save.
    await waitForFocus(main, (f) => f.taskId === edited, 'the edited card, still focused');

    await press(main, ' ');
    await main.waitUntil(`${cardExpr('写键盘周报终稿')}?.classList.contains('task-card--done')`, { what: 'the task shown as done' });
    await waitForFocus(main, (f) => f.taskId === other, 'focus on the other card');

    await press(main, 'p');
    const note = await app.attach(isStickyPage(other), { what: 'the sticky note opened with P' });
    await note.waitUntil(`document.body.textContent.includes('买键盘膜')`, { what: 'the note to show its task' });
    await main.waitUntil(`${cardExpr('买键盘膜')}.title.includes('P 从桌面撕下')`, { what: 'the card to say it is pinned' });
    await waitForFocus(main, (f) => f.taskId === other, 'focus still on the pinned card');
  });
});
