import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { launchChromium } from './browser';
import { requireChromium } from './distPaths';
import { serveHarness } from './harnessServer';
import { MISSING_SERVICE, routeService, SERVICE_BINARY, startService, type RunningService } from './service';
import { guestToken, serviceCall, type ServiceTask } from './taskService';

// The task store and its offline layer in Chromium against the reference service: the service is
// cut off, the user acts, and the connection returns.

let browser: Browser;
let server: Awaited<ReturnType<typeof serveHarness>>;
let service: RunningService;
let context: BrowserContext;
let token: string;
let serviceUp: boolean;
let writes: string[];

const describeWithService = SERVICE_BINARY ? describe : describe.skip;
if (!SERVICE_BINARY) console.warn(`[e2e] skipping the offline tests: ${MISSING_SERVICE}`);

beforeAll(async () => {
  if (!SERVICE_BINARY) return;
  requireChromium();
  server = await serveHarness('offlineHarness');
  browser = await launchChromium();
  service = await startService(server.url);
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  await service?.stop();
});

beforeEach(async () => {
  if (!SERVICE_BINARY) return;
  serviceUp = true;
  writes = [];
  token = await guestToken(service);
  context = await browser.newContext();
  await context.addInitScript((value) => localStorage.setItem('web:corvane_access_token', JSON.stringify(value)), token);
});

afterEach(async () => {
  await context?.close();
});

async function openPage(): Promise<Page> {
  const page = await context.newPage();
  await routeService(page, () => (serviceUp ? service.url : null));
  // Every write the service answered, from any page.
  page.on('response', (response) => {
    const request = response.request();
    if (request.method() !== 'GET' && request.method() !== 'OPTIONS') {
      writes.push(`${request.method()} ${new URL(request.url()).pathname.replace('/api/v1', '')}`);
    }
  });
  await page.goto(`${server.url}/index.html`);
  return page;
}

const goOffline = async () => {
  serviceUp = false;
  await context.setOffline(true);
};
const goOnline = async () => {
  serviceUp = true;
  await context.setOffline(false);
};
const pending = (page: Page) => page.getByRole('list', { name: '待同步' }).getByRole('listitem');
const serviceTasks = () => serviceCall<ServiceTask[]>(service, 'GET', '/tasks?limit=500', token);

async function act(page: Page, title: string, ...buttons: string[]) {
  await page.getByRole('textbox', { name: '标题' }).fill(title);
  for (const name of buttons) {
    await page.getByRole('button', { name, exact: true }).click();
    await page.getByRole('list', { name: '任务' }).getByText(title, { exact: false }).first().waitFor();
  }
}

describeWithService('offline queue against the reference service', () => {
  it('a task created, edited and completed offline ends on the service once, with its id', async () => {
    const page = await openPage();
    await goOffline();
    await act(page, '离线任务', '新建', '修改', '完成');
    await page.getByText('离线任务|done|离线修改').waitFor();
    expect(await pending(page).count()).toBe(3);

    await goOnline();
    await expect.poll(() => pending(page).count(), { timeout: 15_000 }).toBe(0);
    const onService = (await serviceTasks()).filter((t) => t.title === '离线任务');
    expect(onService).toMatchObject([{ description: '离线修改', taskState: 'done' }]);
    await expect.poll(() => page.getByRole('list', { name: '任务' }).getByRole('listitem').first().getAttribute('data-id')).toBe(onService[0].id);
    expect(writes.filter((w) => w.startsWith('POST /tasks'))).toHaveLength(1);
  });

  it('two windows coming back online at once send each operation once', async () => {
    const first = await openPage();
    const second = await openPage();
    await goOffline();
    await act(first, '两个窗口', '新建', '修改');
    await expect.poll(() => pending(second).count()).toBe(2);

    await goOnline();
    await expect.poll(() => pending(first).count(), { timeout: 15_000 }).toBe(0);
    await expect.poll(() => pending(second).count(), { timeout: 15_000 }).toBe(0);
    expect(writes.filter((w) => w === 'POST /tasks')).toHaveLength(1);
    expect(writes.filter((w) => w.startsWith('PATCH /tasks/'))).toHaveLength(1);
    expect((await serviceTasks()).filter((t) => t.title === '两个窗口')).toMatchObject([{ description: '离线修改' }]);
  });

  it('a refused operation leaves the queue, says which change it was, and does not block the rest', async () => {
    const page = await openPage();
    await goOffline();
    await act(page, '被拒绝', '新建', '无效修改', '完成');
    expect(await pending(page).count()).toBe(3);

    await goOnline();
    await expect.poll(() => pending(page).count(), { timeout: 15_000 }).toBe(0);
    const [created] = (await serviceTasks()).filter((t) => t.title === '被拒绝');
    expect(created.taskState).toBe('done');
    expect(writes.filter((w) => w.startsWith('PATCH /tasks/'))).toHaveLength(2);
    await expect.poll(() => page.getByRole('status', { name: '未能同步' }).textContent()).toMatch(/^离线修改未能同步：修改任务「被拒绝」（.+）$/);
  });
});
