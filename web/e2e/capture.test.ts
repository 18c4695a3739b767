import { join } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { watchProblems } from './browser';
import { ARTIFACTS_DIR } from './distPaths';
import { startAppFixture, type AppFixture } from './fixture';
import { callService, MISSING_SERVICE, routeService, SERVICE_BINARY } from './service';

const GUEST_BANNER = '当前为游客模式，数据仅保存在本地';

interface ServiceTaskRecord {
  id: string;
  title: string;
  startDate: string | null;
  dueDate: string | null;
  recurrenceRule: { freq: string; interval: number } | null;
  parentId: string | null;
}

let fixture: AppFixture;
let context: BrowserContext;
let page: Page;

const describeWithService = SERVICE_BINARY ? describe : describe.skip;
if (!SERVICE_BINARY) console.warn(`[e2e] skipping the capture tests: ${MISSING_SERVICE}`);

beforeAll(async () => {
  fixture = await startAppFixture();
});

afterAll(async () => {
  await fixture?.stop();
});

beforeEach(async () => {
  context = await fixture.browser.newContext({ viewport: { width: 1024, height: 700 } });
  // The assistant's one-time guide is modal: it holds the keyboard, "/" included.
  await context.addInitScript(() => localStorage.setItem('corvane:ai-guide-seen', 'true'));
  page = await context.newPage();
  await routeService(page, () => fixture.service?.url ?? null);
});

afterEach(async () => {
  await context.close();
});

const open = (hash = '') => page.goto(`${fixture.server.url}/index.html${hash}`);

/** Starts as a service guest, so that later pages of the context share the account. */
async function signInAsGuest(): Promise<string> {
  await open();
  await page.getByText(GUEST_BANNER).waitFor();
  return page.evaluate(() => JSON.parse(localStorage.getItem('web:corvane_access_token') ?? 'null') as string);
}

/**
 * The bar, and with it its "/" shortcut, loads after the frame (it brings the date parser): its
 * button is the sign that the key is heard.
 */
async function openQuickCreate(): Promise<void> {
  await page.getByRole('button', { name: '快速创建任务 (/)' }).waitFor();
  await page.keyboard.press('/');
}

const serviceTasks = (token: string) => callService<ServiceTaskRecord[]>(fixture.service!, 'GET', '/tasks?limit=500', token);

function tomorrowAt(hour: number): Date {
  const day = new Date();
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1, hour);
}

describeWithService('capture against the reference service', () => {
  it('the editor recognises "明天下午3点开会" and creates 开会 on the service', async () => {
    const problems = watchProblems(page);
    const token = await signInAsGuest();
    await open('#/task-modal?mode=create');
    await page.getByRole('textbox', { name: '任务标题' }).fill('明天下午3点开会');
    const start = tomorrowAt(15);
    const day = `${start.getFullYear()}-${String(start.getMonth() + 1).padStart(2, '0')}-${String(start.getDate()).padStart(2, '0')}`;
    await page.getByText(`识别到时间：${day} 15:00`).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'task-editor.png') });

    await page.getByRole('button', { name: '创建任务' }).click();
    await expect.poll(async () => (await serviceTasks(token)).map((task) => task.title)).toContain('开会');
    const created = (await serviceTasks(token)).find((task) => task.title === '开会')!;
    expect(new Date(created.startDate!).getTime()).toBe(start.getTime());
    expect(new Date(created.dueDate!).getTime()).toBe(start.getTime() + 3_600_000);
    expect(problems).toEqual([]);
  });

  it('the quick-create bar creates a daily task from one line', async () => {
    const problems = watchProblems(page);
    const token = await signInAsGuest();
    await openQuickCreate();
    await page.getByRole('textbox', { name: '任务描述' }).fill('每天下午3点锻炼');
    await page.getByTestId('quick-create-preview').waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'quick-create.png') });
    await page.keyboard.press('Enter');
    await page.getByText('✓ 已创建「锻炼」').waitFor();
    const created = (await serviceTasks(token)).find((task) => task.title === '锻炼');
    expect(created?.recurrenceRule).toMatchObject({ freq: 'daily', interval: 1 });
    expect(problems).toEqual([]);
  });

  it('a note shows its task and saves a title edited in place', async () => {
    const token = await signInAsGuest();
    await openQuickCreate();
    await page.getByRole('textbox', { name: '任务描述' }).fill('明天上午10点交周报');
    await page.keyboard.press('Enter');
    await page.getByText('✓ 已创建「交周报」').waitFor();
    const task = (await serviceTasks(token)).find((record) => record.title === '交周报')!;
    await page.setViewportSize({ width: 300, height: 240 });
    await open(`#/sticky?taskId=${task.id}`);
    await page.getByRole('button', { name: '交周报' }).waitFor();
    await page.mouse.move(150, 120);
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'sticky-note.png') });

    await page.getByRole('button', { name: '交周报' }).click();
    await page.getByRole('textbox', { name: '便签标题' }).fill('交月报');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await serviceTasks(token)).find((record) => record.id === task.id)?.title).toBe('交月报');
  });

  it('the editor in edit mode loads a recurring task and adds a subtask to it', async () => {
    const problems = watchProblems(page);
    const token = await signInAsGuest();
    await openQuickCreate();
    await page.getByRole('textbox', { name: '任务描述' }).fill('每天上午8点晨跑');
    await page.keyboard.press('Enter');
    await page.getByText('✓ 已创建「晨跑」').waitFor();
    const task = (await serviceTasks(token)).find((record) => record.title === '晨跑')!;

    await open(`#/task-modal?mode=edit&taskId=${task.id}`);
    await expect.poll(() => page.getByRole('textbox', { name: '任务标题' }).inputValue()).toBe('晨跑');
    await page.getByText('完成历史').waitFor();
    await page.getByRole('textbox', { name: '新子任务' }).fill('准备跑鞋');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: '准备跑鞋' }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'task-editor-edit.png'), fullPage: true });
    const subtask = (await serviceTasks(token)).find((record) => record.title === '准备跑鞋');
    expect(subtask?.parentId).toBe(task.id);
    expect(problems).toEqual([]);
  });
});
