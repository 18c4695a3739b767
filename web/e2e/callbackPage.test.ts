import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { launchChromium } from './browser';
import { ARTIFACTS_DIR, requireChromium, WEB_DIR } from './distPaths';
import { serveDirectory } from './staticServer';

// The page the browser shows after WeChat authorisation; it is a static file, served here as
// the service serves it.
let browser: Browser;
let server: Awaited<ReturnType<typeof serveDirectory>>;
let page: Page;

beforeAll(async () => {
  requireChromium();
  server = await serveDirectory(join(WEB_DIR, 'public'));
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

beforeEach(async () => {
  page = await browser.newPage({ viewport: { width: 900, height: 700 } });
});

// The page tries to leave for the app at once, so navigation is only awaited up to its start.
async function open(query: string) {
  await page.goto(`${server.url}/desktop-callback.html${query}`, { waitUntil: 'commit' });
  await page.waitForFunction(() => document.getElementById('back-to-app')?.getAttribute('href') !== '#');
}

const visiblePanels = () =>
  page.evaluate(() => [...document.querySelectorAll('section.panel')].filter((p) => !(p as HTMLElement).hidden).map((p) => p.id));
const links = () =>
  page.evaluate(() => [...document.querySelectorAll('a.button')].map((a) => a.getAttribute('href')));

// Records every attempt to leave for the app's scheme instead of letting the browser try it.
async function recordAppLinkAttempts() {
  await page.addInitScript(() => {
    const attempts: string[] = [];
    (window as unknown as { __attempts: string[] }).__attempts = attempts;
    const observe = new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes)
          if (node instanceof HTMLIFrameElement) attempts.push(`frame ${node.getAttribute('src')}`);
        const target = record.target as HTMLElement;
        if (record.attributeName === 'hidden' && !target.hidden) attempts.push(`shown ${target.id} ${Math.round(performance.now())}`);
      }
    });
    attempts.push(`loaded ${Math.round(performance.now())}`);
    observe.observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['hidden'] });
  });
}

describe('desktop callback page', () => {
  it('with a code: loading first, the manual panel 800 ms later, both links and the frame on the app link', async () => {
    await recordAppLinkAttempts();
    await open('?_dc=1&code=0a1B%2Bc%2F%3D&state=s%26t');
    expect(await page.title()).toBe('Corvane Desktop 登录');
    const link = 'com.corvane.app://auth?code=0a1B%2Bc%2F%3D&state=s%26t';
    expect(await links()).toEqual([link, link]);
    await page.waitForFunction(() => !(document.getElementById('manual') as HTMLElement).hidden);
    expect(await visiblePanels()).toEqual(['manual']);
    expect(await page.textContent('#code')).toBe('0a1B+c/=');
    const attempts = await page.evaluate(() => (window as unknown as { __attempts: string[] }).__attempts);
    expect(attempts).toContain(`frame ${link}`);
    // The loading panel is the one the markup shows; the manual one replaces it no sooner than 800 ms.
    const at = (prefix: string) => Number(attempts.find((a) => a.startsWith(prefix))?.split(' ').pop());
    expect(attempts.filter((a) => a.startsWith('shown'))).toHaveLength(1);
    expect(at('shown manual') - at('loaded')).toBeGreaterThanOrEqual(790);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'desktop-callback.png') });
  });

  it('copies the code and says so', async () => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
    await open('?code=wx-code-1234567890&state=abc');
    await page.waitForFunction(() => !(document.getElementById('manual') as HTMLElement).hidden);
    const alert = new Promise<string>((resolve) => page.once('dialog', (dialog) => (resolve(dialog.message()), dialog.accept())));
    await page.click('#copy');
    expect(await alert).toBe('授权码已复制，请切换到 Corvane 粘贴完成登录');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('wx-code-1234567890');
  });

  it('falls back to the copy command where the clipboard interface is missing', async () => {
    await page.addInitScript(() => {
      Object.defineProperty(navigator, 'clipboard', { value: undefined });
      const copied: string[] = [];
      (window as unknown as { __copied: string[] }).__copied = copied;
      document.execCommand = ((command: string) => {
        copied.push(`${command} ${(document.activeElement as HTMLTextAreaElement).value}`);
        return true;
      }) as typeof document.execCommand;
    });
    await open('?code=wx-code-1234567890');
    await page.waitForFunction(() => !(document.getElementById('manual') as HTMLElement).hidden);
    const alert = new Promise<string>((resolve) => page.once('dialog', (dialog) => (resolve(dialog.message()), dialog.accept())));
    await page.click('#copy');
    await alert;
    expect(await page.evaluate(() => (window as unknown as { __copied: string[] }).__copied)).toEqual(['copy wx-code-1234567890']);
  });

  it('without a code: the error panel at once, its link still points at the app with empty values', async () => {
    await open('?state=abc');
    expect(await visiblePanels()).toEqual(['error']);
    expect(await links()).toEqual([
      'com.corvane.app://auth?code=&state=abc',
      'com.corvane.app://auth?code=&state=abc',
    ]);
    await open('');
    expect(await visiblePanels()).toEqual(['error']);
    expect((await links())[1]).toBe('com.corvane.app://auth?code=&state=');
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'desktop-callback-error.png') });
  });
});
