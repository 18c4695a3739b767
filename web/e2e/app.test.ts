import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { ARTIFACTS_DIR } from './distPaths';
import { startAppFixture, type AppFixture } from './fixture';
import { routeService } from './service';

const BRIDGE_MEMBERS = [
  'minimizeWindow',
  'maximizeWindow',
  'closeWindow',
  'hideWindow',
  'createStickyWindow',
  'closeStickyWindow',
  'toggleStickyWindow',
  'setStickyAlwaysOnTop',
  'focusMainWindow',
  'isStuck',
  'createTaskModalWindow',
  'closeTaskModalWindow',
  'focusTaskModalWindow',
  'checkTaskModalExists',
  'sendNativeNotification',
  'openExternalUrl',
];

let fixture: AppFixture;
let page: Page;
let problems: string[];

// Without a built service the start-up requests fail; only those are forgiven then.
const unrelatedToService = (problem: string) =>
  fixture.service !== undefined || !/127\.0\.0\.1:8787|ERR_CONNECTION_REFUSED/.test(problem);

beforeAll(async () => {
  fixture = await startAppFixture();
});

afterAll(async () => {
  await fixture?.stop();
});

beforeEach(async () => {
  page = await fixture.browser.newPage({ viewport: { width: 1024, height: 700 } });
  await routeService(page, () => fixture.service?.url ?? null);
  problems = [];
  const report = (problem: string) => {
    if (unrelatedToService(problem)) problems.push(problem);
  };
  page.on('console', (message) => {
    if (message.type() === 'error') report(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => report(`page: ${error.message}`));
  page.on('requestfailed', (request) => report(`request: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) report(`HTTP ${response.status()}: ${response.url()}`);
  });
});

afterEach(async () => {
  await page.close();
});

const open = async (hash: string) => {
  await page.goto(`${fixture.server.url}/index.html${hash}`, { waitUntil: 'networkidle' });
};

describe('built web UI in Chromium', () => {
  it('loads the main page cleanly with the bridge installed', async () => {
    await open('');
    await expect(page.getByRole('heading', { level: 1 }).textContent()).resolves.toBe('全部任务');
    expect(await page.title()).toBe('Zorvik Corvane');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('zh-CN');
    expect(await page.evaluate(() => Object.keys(window.electronAPI ?? {}))).toEqual(BRIDGE_MEMBERS);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'main.png') });
    expect(problems).toEqual([]);
  });

  it('shows exactly the percent-decoded task id on the sticky route', async () => {
    await open('#/sticky?taskId=a%26b%23c%20d');
    await expect(page.getByTestId('sticky-task-id').textContent()).resolves.toBe('a&b#c d');
    await page.setViewportSize({ width: 280, height: 200 });
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'sticky.png') });
    expect(problems).toEqual([]);
  });

  it('shows the task modal query, absent parts empty', async () => {
    await open('#/task-modal?mode=create&defaultDue=2025-06-01T15%3A00%3A00.000Z&defaultListId=%E5%B7%A5%E4%BD%9C%20%26%20%E5%AD%A6%E4%B9%A0');
    const read = (id: string) => page.getByTestId(id).textContent();
    expect([
      await read('modal-mode'),
      await read('modal-task-id'),
      await read('modal-default-due'),
      await read('modal-default-list-id'),
    ]).toEqual(['create', '', '2025-06-01T15:00:00.000Z', '工作 & 学习']);
    expect(problems).toEqual([]);
  });

  it('keeps a pin made through the bridge as its own record (outside the shell, in local storage)', async () => {
    await open('');
    const stored = await page.evaluate(async () => {
      await window.electronAPI?.createStickyWindow('t-1');
      return JSON.parse(localStorage.getItem('corvane-client-state') ?? 'null');
    });
    expect(stored?.records?.['sticky:t-1']).toEqual({ color: '#FEF9C3', alwaysOnTop: true });
    expect(stored?.queue).toEqual([]);
  });

  it.each(['/calendar', '/pomodoro', '/trash', '/settings', '/admin', '/auth/callback'])(
    'renders %s without errors',
    async (route) => {
      await open(`#${route}`);
      expect(await page.evaluate(() => document.getElementById('root')?.childElementCount)).toBeGreaterThan(0);
      expect(problems).toEqual([]);
    },
  );
});
