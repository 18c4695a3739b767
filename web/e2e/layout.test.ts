import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { BrowserContext, Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { call, grantAdmin, passwordAccount, restoreSession, signInWithPassword } from './accounts';
import { ARTIFACTS_DIR } from './distPaths';
import { startAppFixture, type AppFixture } from './fixture';
import { BUILD_SERVICE_URL, MISSING_SERVICE, routeService, SERVICE_BINARY } from './service';

// Where the main window's floating controls meet the pages, at the window's default size and
// a larger one, measured in the browser, with the pages showing what the reference service
// holds and answers. Screenshots go to CORVANE_SHOTS_DIR when it is set.

const SHOTS_DIR = process.env.CORVANE_SHOTS_DIR ?? ARTIFACTS_DIR;
const MAIN_WINDOW = { width: 1024, height: 700 };

const day = (offset: number, hour: number) => {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset, hour).toISOString();
};
const task = (title: string, fields: Record<string, unknown> = {}) => ({ title, ...fields });

// Open and done later tasks, enough that the "更远" column runs past the bottom of the window. A
// done task stands where it was completed: these were completed ten days ago.
const LATER = Array.from({ length: 12 }, (_, i) =>
  task(`远期计划${i + 1}：整理季度资料与归档`, {
    dueDate: day(20 + i, 10),
    tags: ['规划'],
    importance: i % 2 ? 'low' : 'medium',
    ...(i < 6 ? {} : { taskState: 'done', completedAt: day(-10, 9) }),
  }),
);

const CALENDAR = [
  task('写周报', { dueDate: day(0, 20), importance: 'high' }),
  task('交水费', { dueDate: day(0, 10), taskState: 'done' }),
  task('回复邮件', { dueDate: day(0, 11), importance: 'medium' }),
  task('预约牙医', { dueDate: day(0, 15), importance: 'low' }),
  task('项目评审', { startDate: day(1, 14), dueDate: day(3, 16), importance: 'medium' }),
  task('交房租', { dueDate: day(-1, 9) }),
];

const PASSWORD = 'corvane-layout-2046';
/** E-mail accounts of the service and the tasks each holds; the last is made an administrator. */
const ACCOUNTS = {
  later: { email: 'later@example.com', tasks: LATER },
  assistant: { email: 'assistant@example.com', tasks: [] },
  calendar: { email: 'calendar@example.com', tasks: CALENDAR },
  admin: { email: 'ops@example.com', tasks: [] },
} as const;
type Who = keyof typeof ACCOUNTS;

const describeWithService = SERVICE_BINARY ? describe : describe.skip;
if (!SERVICE_BINARY) console.warn(`[e2e] skipping the layout tests: ${MISSING_SERVICE}`);

let fixture: AppFixture;
let context: BrowserContext;

beforeAll(async () => {
  mkdirSync(SHOTS_DIR, { recursive: true });
  fixture = await startAppFixture();
  const service = fixture.service;
  if (!service) return;
  for (const { email, tasks } of Object.values(ACCOUNTS)) {
    const session = await passwordAccount(service, email, PASSWORD);
    for (const body of tasks) await call(service, 'POST', '/tasks', body, session.accessToken);
  }
  await grantAdmin(service, ACCOUNTS.admin.email);
}, 60_000);

afterAll(async () => {
  await fixture?.stop();
});

afterEach(async () => {
  await context?.close();
});

/** Opens `route` as the account after a restart; `prepare` runs before the page loads. */
async function openPage(
  route: string,
  who: Who,
  { viewport = MAIN_WINDOW, theme = 'light', prepare }: { viewport?: { width: number; height: number }; theme?: string; prepare?: (page: Page) => Promise<unknown> } = {},
): Promise<Page> {
  const service = fixture.service!;
  context = await fixture.browser.newContext({ viewport });
  await context.addInitScript((value) => {
    localStorage.setItem('corvane-theme', value);
    localStorage.setItem('corvane:ai-guide-seen', 'true');
  }, theme);
  await restoreSession(context, await signInWithPassword(service, ACCOUNTS[who].email, PASSWORD));
  const page = await context.newPage();
  await routeService(page, () => service.url);
  await prepare?.(page);
  await page.goto(`${fixture.server.url}/index.html#${route}`);
  return page;
}

/** A dropped connection for one route of the service, as when it goes away under the request. */
const dropped = (path: string) => (page: Page) => page.route(`${BUILD_SERVICE_URL}/api/v1${path}`, (route) => route.abort('connectionrefused'));

const box = (locator: Locator) => locator.evaluate((element) => element.getBoundingClientRect().toJSON() as DOMRect);
const overlaps = (a: DOMRect, b: DOMRect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const shot = (page: Page, name: string) => page.screenshot({ path: join(SHOTS_DIR, `${name}.png`) });

describeWithService('board beside the floating controls', () => {
  it.each([
    ['main window', MAIN_WINDOW],
    ['larger window', { width: 1440, height: 900 }],
  ])('no card of "更远" lies under the AI tab or the "+" button (%s)', async (_name, viewport) => {
    const page = await openPage('/', 'later', { viewport });
    const later = page.getByRole('region', { name: '更远', exact: true });
    await later.getByText('远期计划1：', { exact: false }).first().waitFor();
    await later.getByText('远期计划7：', { exact: false }).waitFor();
    const controls = [await box(page.getByRole('button', { name: 'AI 助手' })), await box(page.getByRole('button', { name: /快速创建任务/ }))];
    const cards = later.getByRole('article');
    // The column must reach the "+" button for the check to mean anything.
    expect((await box(cards.last())).bottom).toBeGreaterThan(controls[1].top);
    // Scrolled to the bottom too, so the cards that pass the "+" button are looked at.
    for (const scroll of ['top', 'bottom']) {
      if (scroll === 'bottom') await page.locator('main').evaluate((main) => main.scrollTo({ top: main.scrollHeight }));
      for (const card of await cards.all()) {
        const rect = await box(card);
        if (rect.bottom <= 0 || rect.top >= viewport.height) continue;
        for (const control of controls) expect(overlaps(rect, control), JSON.stringify({ rect, control })).toBe(false);
      }
    }
    // Scrolled down, the column headers stay at the top edge: no card shows above them.
    const strip = await box(page.locator('.board__strip'));
    const main = await box(page.locator('main'));
    expect(strip.top).toBeLessThanOrEqual(main.top + 1);
    const above = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('article') !== null, { x: (await box(cards.first())).left + 20, y: main.top + 2 });
    expect(above, 'a card shows above the column headers').toBe(false);
    await shot(page, `board-gutter-${viewport.width}x${viewport.height}`);
  });
});

describeWithService.each(['light', 'dark'])('assistant panel at the main window size (%s theme)', (theme) => {
  async function openPanel(prepare?: (page: Page) => Promise<unknown>) {
    const page = await openPage('/', 'assistant', { theme, prepare });
    await page.getByRole('button', { name: 'AI 助手' }).click();
    const panel = page.getByRole('complementary', { name: 'Corvane AI' });
    await panel.waitFor();
    return { page, panel };
  }
  const send = async (panel: Locator, text: string) => {
    await panel.getByRole('textbox', { name: 'AI 指令' }).fill(text);
    await panel.getByRole('textbox', { name: 'AI 指令' }).press('Enter');
  };

  it('keeps the breakdown bar\'s buttons and the input in view', async () => {
    const { page, panel } = await openPanel();
    await send(panel, '帮我拆解"准备Q2汇报PPT"这个任务');
    const create = panel.getByRole('button', { name: '✓ 创建父任务及子任务' });
    await create.waitFor();
    for (const control of [create, panel.getByRole('button', { name: '✕ 放弃' }), panel.getByRole('textbox', { name: 'AI 指令' })]) {
      const rect = await box(control);
      expect(rect.bottom).toBeLessThanOrEqual(MAIN_WINDOW.height);
      expect(rect.top).toBeGreaterThanOrEqual(0);
    }
    // The newest reply came into view on its own.
    const reply = await box(panel.getByText(/^已为您拆解出 \d+ 个子任务：$/));
    const area = await box(panel.locator('.ai-panel__conversation'));
    expect(reply.top).toBeGreaterThanOrEqual(area.top - 1);
    expect(reply.top).toBeLessThan(area.bottom);
    await shot(page, `assistant-breakdown-${theme}`);
  });

  it('shows a confirmed draft as made, with no form left', async () => {
    const { page, panel } = await openPanel();
    await send(panel, '明天下午3点和设计组开会');
    await panel.getByRole('button', { name: '✓ 确认创建' }).click();
    await panel.getByText('✓ 已创建').waitFor();
    expect(await panel.getByRole('textbox', { name: '任务标题' }).count()).toBe(0);
    await shot(page, `assistant-confirmed-${theme}`);
  });

  it('answers a failed reply with the error alone, no empty bubble', async () => {
    const { page, panel } = await openPanel(dropped('/ai/parse/stream'));
    await send(panel, '明天下午3点开会');
    await panel.getByText('AI 服务暂时不可用，请稍后重试。').waitFor();
    const bubbles = await panel.locator('.ai-bubble').allTextContents();
    expect(bubbles).toEqual(['明天下午3点开会', 'AI 服务暂时不可用，请稍后重试。']);
    await shot(page, `assistant-failed-${theme}`);
  });
});

describeWithService.each(['light', 'dark'])('screens to look at (%s theme)', (theme) => {
  it('smart schedule with the service away', async () => {
    const page = await openPage('/', 'later', { theme, prepare: dropped('/ai/schedule') });
    await page.getByRole('button', { name: '智能排程' }).click();
    await page.getByRole('alert').filter({ hasText: '智能排程生成失败' }).waitFor();
    await shot(page, `schedule-failed-${theme}`);
  });

  it('calendar month', async () => {
    const page = await openPage('/calendar', 'calendar', { theme });
    await page.getByRole('grid').getByText('写周报').waitFor();
    await shot(page, `calendar-${theme}`);
  });

  it('administration console with its way back', async () => {
    const page = await openPage('/admin', 'admin', { theme });
    await page.getByRole('link', { name: '返回应用' }).waitFor();
    await page.getByText('总用户数').waitFor();
    await shot(page, `admin-${theme}`);
    await page.getByRole('link', { name: '返回应用' }).click();
    await page.getByRole('heading', { level: 1, name: '全部任务' }).waitFor();
  });
});
