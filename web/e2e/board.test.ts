import { join } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Locator, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { ARTIFACTS_DIR, CHROMIUM } from './distPaths';
import { startAppFixture, type AppFixture } from './fixture';
import { MISSING_SERVICE, routeService, SERVICE_BINARY, type RunningService } from './service';
import { serviceCall, type ServiceTask } from './taskService';

// The board and the trash of the built web UI against the reference service.

let fixture: AppFixture;
let service: RunningService;
let context: BrowserContext;
let page: Page;
let token: string;

const describeWithService = SERVICE_BINARY ? describe : describe.skip;
if (!SERVICE_BINARY) console.warn(`[e2e] skipping the board tests: ${MISSING_SERVICE}`);

/** A local time `days` from today at `hour`, as the service stores it. */
const at = (days: number, hour: number, minute = 0) => {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, hour, minute).toISOString();
};
const dayOf = (iso: string | null) => (iso ? new Date(iso).toDateString() : null);

beforeAll(async () => {
  fixture = await startAppFixture();
  service = fixture.service!;
});

afterAll(async () => {
  await fixture?.stop();
});

beforeEach(async () => {
  if (!SERVICE_BINARY) return;
  context = await fixture.browser.newContext({ viewport: { width: 1280, height: 800 } });
});

afterEach(async () => {
  await context?.close();
});

/** Opens the board as a new guest, creates `tasks` on the service and reloads so the board shows them. */
async function openBoard(tasks: Array<Record<string, unknown>>, theme = 'light'): Promise<ServiceTask[]> {
  await context.addInitScript((value) => localStorage.setItem('corvane-theme', value), theme);
  // The assistant's one-time guide would cover the board.
  await context.addInitScript(() => localStorage.setItem('corvane:ai-guide-seen', 'true'));
  page = await context.newPage();
  await routeService(page, () => service.url);
  await page.goto(`${fixture.server.url}/index.html`);
  await page.getByRole('button', { name: '登录同步' }).waitFor();
  token = JSON.parse((await page.evaluate(() => localStorage.getItem('web:corvane_access_token')))!) as string;
  const created: ServiceTask[] = [];
  for (const body of tasks) created.push(await serviceCall<ServiceTask>(service, 'POST', '/tasks', token, body));
  await page.reload();
  await page.getByRole('heading', { level: 1, name: '全部任务' }).waitFor();
  if (created[0]) await page.locator(`[data-task-id="${created[0].id}"]`).first().waitFor();
  return created;
}

/** A drag by the mouse in several moves, as a hand makes it: the browser drops on the last accepted drag-over. */
async function drag(source: Locator, target: Locator) {
  const from = (await source.boundingBox())!;
  const to = (await target.boundingBox())!;
  await page.mouse.move(from.x + 20, from.y + 10);
  await page.mouse.down();
  await page.mouse.move(to.x + 40, to.y + 60, { steps: 5 });
  await page.mouse.move(to.x + 42, to.y + 62);
  await page.mouse.up();
}

const column = (title: string) => page.getByRole('region', { name: title, exact: true });
const serviceTask = async (id: string) =>
  (await serviceCall<ServiceTask[]>(service, 'GET', '/tasks?limit=500', token)).find((t) => t.id === id);

describeWithService('board against the reference service', () => {
  it.each(['light', 'dark'])('shows tasks across the four columns (%s theme)', async (theme) => {
    await openBoard(
      [
        { title: '写周报', dueDate: at(0, 20), importance: 'high', tags: ['工作', '周报', '汇总'] },
        { title: '买菜', dueDate: at(1, 9, 30) },
        { title: '体检', dueDate: at(3, 8) },
        { title: '年度计划', dueDate: at(20, 10) },
        { title: '读书', importance: 'low' },
        { title: '交水费', dueDate: at(0, 10), taskState: 'done' },
      ],
      theme,
    );
    await column('今天').getByText('写周报').waitFor();
    await column('明天').getByText('买菜').waitFor();
    await column('最近7天').getByText('体检').waitFor();
    await column('更远').getByText('年度计划').waitFor();
    await column('更远').getByText('读书').waitFor();
    await column('今天').getByRole('button', { name: '已完成' }).waitFor();
    expect(await column('今天').getByText('+1').count()).toBe(1);
    await page.screenshot({ path: join(ARTIFACTS_DIR, `board-${theme}.png`) });
  });

  it('a drag from "明天" to "今天" moves the due day on the service', async () => {
    const [task] = await openBoard([{ title: '买菜', dueDate: at(1, 9, 30) }]);
    await drag(page.locator(`[data-task-id="${task.id}"]`), column('今天'));
    await column('今天').getByText('买菜').waitFor();
    await expect.poll(async () => dayOf((await serviceTask(task.id))?.dueDate ?? null)).toBe(new Date().toDateString());
    expect(new Date((await serviceTask(task.id))!.dueDate!).getHours()).toBe(9);
  });

  it('an overdue task shows in the overdue box of "最近7天" with the red header badge', async () => {
    await openBoard([{ title: '交房租', dueDate: at(-1, 9) }]);
    const box = column('最近7天').getByRole('group', { name: '已逾期' });
    await box.getByText('交房租').waitFor();
    await box.getByText('逾期1天').waitFor();
    await page.locator('.board__strip').getByText('+1逾期').waitFor();
    expect(await column('今天').getByText('交房租').count()).toBe(0);
  });

  it("a recurring task's instance dialog completes and skips occurrences", async () => {
    const [plan] = await openBoard([{ title: '晨跑', dueDate: at(0, 22), recurrenceRule: { freq: 'daily' } }]);
    const history = () =>
      serviceCall<Array<{ scheduledDate: string; completedAt: string | null; skipped: boolean }>>(service, 'GET', `/tasks/${plan.id}/history`, token);

    await column('明天').getByText('晨跑').click();
    const dialog = page.getByRole('dialog', { name: '周期任务详情' });
    await dialog.getByText('每天重复').waitFor();
    await dialog.getByRole('button', { name: '✓ 完成本周期' }).click();
    await dialog.waitFor({ state: 'detached' });
    await column('明天').locator('.task-card--done').getByText('晨跑').waitFor();
    await expect.poll(async () => (await history()).filter((r) => r.completedAt && !r.skipped).map((r) => dayOf(r.scheduledDate))).toEqual([
      dayOf(at(1, 22)),
    ]);

    await column('今天').getByText('晨跑').click();
    await dialog.getByRole('button', { name: '删除本期' }).click();
    const confirm = page.getByRole('dialog', { name: '删除本期任务' });
    await confirm.getByText(/^确定仅删除\d+月\d+日这一期任务？$/).waitFor();
    await confirm.getByRole('button', { name: '确定' }).click();
    await expect.poll(() => column('今天').getByText('晨跑').count()).toBe(0);
    expect((await history()).filter((r) => r.skipped).map((r) => dayOf(r.scheduledDate))).toEqual([dayOf(at(0, 22))]);
  });

  it('trash restores a deleted task and deletes another for good', async () => {
    const [kept, gone] = await openBoard([
      { title: '旧报告', dueDate: at(0, 18) },
      { title: '废弃草稿', dueDate: at(0, 19) },
    ]);
    for (const title of ['旧报告', '废弃草稿']) {
      const card = column('今天').getByRole('article', { name: title });
      await card.hover();
      await card.getByRole('button', { name: '删除任务' }).click();
      await page.getByRole('dialog', { name: '删除任务' }).getByRole('button', { name: '确定' }).click();
      await expect.poll(() => card.count()).toBe(0);
    }

    await page.getByRole('link', { name: '回收站' }).click();
    await page.getByText('已删除的任务永久保留，可随时恢复').waitFor();
    await page.getByRole('button', { name: '恢复 旧报告' }).click();
    await page.getByRole('button', { name: '彻底删除 废弃草稿' }).click();
    await page.getByText('回收站是空的').waitFor();
    await expect.poll(async () => (await serviceTask(kept.id))?.title).toBe('旧报告');
    await expect.poll(async () => (await serviceCall<ServiceTask[]>(service, 'GET', '/tasks/trash?limit=500', token)).length).toBe(0);
    expect(await serviceTask(gone.id)).toBeUndefined();

    await page.getByRole('link', { name: '任务看板' }).click();
    await column('今天').getByText('旧报告').waitFor();
  });
});

/** The page size of the main window at its default size: 1024 × 700. */
const MAIN_WINDOW = { width: 1024, height: 700 };

/** Where a box ends on the right of the page. */
const rightEdge = (locator: Locator) => locator.evaluate((element) => element.getBoundingClientRect().right);

/** How the board's columns scroll sideways: overflow and the height its horizontal scroll bar takes. */
const sidewaysScroll = () =>
  page.locator('.board__columns').evaluate((element) => ({
    overflow: element.scrollWidth - element.clientWidth,
    scrollBar: (element as HTMLElement).offsetHeight - element.clientHeight,
  }));

describeWithService('board at the main window size', () => {
  // Headless Chromium hides scroll bars unless told otherwise; these checks are about them.
  let browserWithScrollBars: Browser;

  beforeAll(async () => {
    browserWithScrollBars = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run'],
      ignoreDefaultArgs: ['--hide-scrollbars'],
    });
  });

  afterAll(async () => {
    await browserWithScrollBars?.close();
  });

  beforeEach(async () => {
    await context.close();
    context = await browserWithScrollBars.newContext({ viewport: MAIN_WINDOW });
  });

  const fourColumns = [
    { title: '写周报', dueDate: at(0, 20), importance: 'high', tags: ['工作', '周报', '汇总'] },
    { title: '新建的任务', startDate: at(0, 18, 27), dueDate: at(0, 18, 27) },
    { title: '交水费', dueDate: at(0, 10), taskState: 'done' },
    { title: '买菜', dueDate: at(1, 9, 30) },
    { title: '项目评审会议材料准备', startDate: at(1, 14), dueDate: at(1, 16), importance: 'low' },
    { title: '体检', dueDate: at(3, 8), countdownEnabled: true },
    { title: '交房租', dueDate: at(-1, 9) },
    { title: '年度计划', dueDate: at(20, 10), tags: ['规划'] },
    { title: '读书', importance: 'low' },
  ];

  it.each(['light', 'dark'])('fits all four columns with their actions (%s theme)', async (theme) => {
    await openBoard(fourColumns, theme);
    await column('更远').getByText('读书').waitFor();
    const boardRight = await rightEdge(page.locator('.board'));
    const later = column('更远');
    const card = later.getByRole('article', { name: '年度计划' });
    await card.hover();
    const tools = [card.getByRole('button', { name: '删除任务' }), page.getByRole('button', { name: '新建任务（更远）' }), later];
    for (const tool of tools) expect(await rightEdge(tool)).toBeLessThanOrEqual(boardRight);
    expect((await sidewaysScroll()).overflow).toBe(0);
    // Made from a column's "+" with nothing else set: start and due are the same time.
    const fresh = await column('今天').getByRole('article', { name: '新建的任务' }).textContent();
    expect(fresh).toContain('18:27');
    expect(fresh).not.toContain('~');
    await page.mouse.move(0, 0);
    await page.screenshot({ path: join(ARTIFACTS_DIR, `board-main-window-${theme}.png`) });
  });

  it('scrolls sideways with a visible scroll bar when narrower than four columns', async () => {
    await openBoard(fourColumns);
    await page.setViewportSize({ width: 760, height: MAIN_WINDOW.height });
    await expect.poll(async () => (await sidewaysScroll()).overflow).toBeGreaterThan(0);
    expect((await sidewaysScroll()).scrollBar).toBeGreaterThan(0);
    await page.locator('.board__columns').evaluate((element) => element.scrollTo({ left: element.scrollWidth }));
    const add = page.getByRole('button', { name: '新建任务（更远）' });
    await expect.poll(() => rightEdge(add)).toBeLessThanOrEqual(await rightEdge(page.locator('.board')));
    await page.screenshot({ path: join(ARTIFACTS_DIR, 'board-narrow-scrolled.png') });
  });
});
