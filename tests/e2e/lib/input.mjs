// Input inside one page as a user gives it, through the engine's input pipeline (CDP Input),
// and what the page shows back in its toasts.
import { js } from './bridge.mjs';

export async function typeInto(page, selector, text) {
  await page.waitUntil(`!!document.querySelector(${js(selector)})`, { what: `${selector} in ${page.target.url}` });
  await page.evaluate(`document.querySelector(${js(selector)}).focus(), true`);
  await page.client.Input.insertText({ text });
}

const KEYS = {
  Enter: { code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' },
  Escape: { code: 'Escape', windowsVirtualKeyCode: 27 },
  Tab: { code: 'Tab', windowsVirtualKeyCode: 9 },
  '/': { code: 'Slash', windowsVirtualKeyCode: 191, text: '/' },
};

export async function pressKey(page, key) {
  const { code, windowsVirtualKeyCode, text } = KEYS[key];
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key, code, windowsVirtualKeyCode, text });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key, code, windowsVirtualKeyCode });
}

// Centre of the first element matching `selector`, in the page's CSS pixels, scrolled into view.
export async function centreOf(page, selector) {
  await page.waitUntil(`!!document.querySelector(${js(selector)})`, { what: `${selector} in ${page.target.url}` });
  return page.evaluate(`(() => {
    const element = document.querySelector(${js(selector)});
    element.scrollIntoView({ block: 'center', inline: 'center' });
    const box = element.getBoundingClientRect();
    return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
  })()`);
}

export async function hover(page, selector) {
  const { x, y } = await centreOf(page, selector);
  await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x, y });
}

export async function click(page, selector) {
  const { x, y } = await centreOf(page, selector);
  for (const type of ['mouseMoved', 'mousePressed', 'mouseReleased']) {
    await page.client.Input.dispatchMouseEvent({ type, x, y, button: 'left', clickCount: 1 });
  }
}

// For a click that closes its own window: the window may be gone before the engine answers
// the last mouse event, which ends the DevTools connection instead.
export async function clickClosing(page, selector) {
  try {
    await click(page, selector);
  } catch (error) {
    if (!/WebSocket connection closed|Target closed/i.test(error.message)) throw error;
  }
}

export const toasts = (page) =>
  page.evaluate(`[...document.querySelectorAll('.toaster .toast__message')].map((toast) => toast.textContent)`);

// Clicks the visible button, tab or link inside `scope` whose text is exactly `text`.
export async function clickText(page, text, scope = 'body') {
  const marker = `e2e-${Math.random().toString(36).slice(2)}`;
  await page.waitUntil(
    `(() => {
      const found = [...document.querySelectorAll(${js(scope)})]
        .flatMap((root) => [...root.querySelectorAll('button, [role="tab"], a')])
        .find((element) => element.textContent.trim() === ${js(text)} && element.offsetParent !== null);
      if (!found) return false;
      found.setAttribute('data-e2e', ${js(marker)});
      return true;
    })()`,
    { what: `"${text}" in ${scope}` },
  );
  await click(page, `[data-e2e="${marker}"]`);
}

// A fresh profile's board opens under the assistant's one-time guide; tests about other things
// dismiss it the way a user would ("稍后再说"). A profile that already dismissed it shows none.
export async function dismissAssistantGuide(page) {
  const seen = `localStorage.getItem('corvane:ai-guide-seen') === 'true'`;
  const offBoard = `!['', '#', '#/'].includes(location.hash)`;
  const shown = `[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '稍后再说')`;
  await page.waitUntil(`${seen} || ${offBoard} || ${shown}`, {
    what: 'the assistant guide, or a page without it',
  });
  if (await page.evaluate(shown)) await clickText(page, '稍后再说');
}
