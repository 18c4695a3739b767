import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { launchChromium, watchProblems } from './browser';
import { requireChromium } from './distPaths';
import { serveHarness } from './harnessServer';

let browser: Browser;
let server: Awaited<ReturnType<typeof serveHarness>>;
let page: Page;
let problems: string[];

beforeAll(async () => {
  requireChromium();
  server = await serveHarness('harness');
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

beforeEach(async () => {
  page = await browser.newPage();
  problems = watchProblems(page);
  await page.goto(`${server.url}/index.html`);
});

const focused = () => page.evaluate(() => document.activeElement?.textContent ?? '');

async function openDialog() {
  await page.getByRole('button', { name: '清空回收站' }).click();
  await page.getByRole('dialog', { name: '清空回收站？' }).waitFor();
  await page.waitForFunction(() => document.activeElement?.textContent === '确定');
}

describe('confirm dialog in Chromium', () => {
  it('keeps Tab and Shift+Tab inside and returns focus to the opener when closed', async () => {
    await openDialog();
    const seen: string[] = [];
    for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      seen.push(await focused());
    }
    expect(seen).toEqual(['取消', '确定', '取消', '确定', '取消']);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await focused()).toBe('清空回收站');
    expect(await page.getByRole('status').textContent()).toBe('cancelled');
    expect(problems).toEqual([]);
  });

  it('confirms with Enter right after opening', async () => {
    await openDialog();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await page.getByRole('status').textContent()).toBe('confirmed');
  });

  it('cancels on a click on the overlay but not inside the panel', async () => {
    await openDialog();
    await page.getByText('此操作不可撤销').click();
    expect(await page.getByRole('dialog').count()).toBe(1);
    await page.mouse.click(5, 5);
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await page.getByRole('status').textContent()).toBe('cancelled');
  });
});
