import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from './browser';
import { ARTIFACTS_DIR, DIST_DIR, requireChromium, requireDist } from './distPaths';
import { routeFakeService, type FakeServiceOptions } from './fakeService';
import { serveDirectory } from './staticServer';

// Where the main window's floating controls meet the pages, at the window's default size and
// a larger one, measured in the browser. Screenshots go to CORVANE_SHOTS_DIR when it is set.

const SHOTS_DIR = process.env.CORVANE_SHOTS_DIR ?? ARTIFACTS_DIR;
const MAIN_WINDOW = { width: 1024, height: 700 };

const day = (offset: number, hour: number) => {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset, hour).toISOString();
};
const task = (id: string, title: string, fields: Record<string, unknown> = {}) => ({
  id, title, description: null, taskState: 'todo', importance: 'none', tags: [], listId: null, order: 1,
  createdAt: day(-3, 9), updatedAt: day(-3, 9), ...fields,
});

// Open and done later tasks, enough that the "更远" column runs past the bottom of the window.
const LATER = Array.from({ length: 12 }, (_, i) =>
  task(`later-${i}`, `远期计划${i + 1}：整理季度资料与归档`, {
    dueDate: day(20 + i, 10),
    tags: ['规划'],
    importance: i % 2 ? 'low' : 'medium',
    taskState: i < 6 ? 'todo' : 'done',
  }),
);

let server: Awaited<ReturnType<typeof serveDirectory>>;
let browser: Browser;
let context: BrowserContext;

beforeAll(async () => {
  requireDist();
  requireChromium();
  mkdirSync(SHOTS_DIR, { recursive: true });
  server = await serveDirectory(DIST_DIR);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

afterEach(async () => {
  await context?.close();
});

async function openPage(
  route: string,
  { viewport = MAIN_WINDOW, theme = 'light', service = {} }: { viewport?: { width: number; height: number }; theme?: string; service?: FakeServiceOptions } = {},
): Promise<Page> {
  context = await browser.newContext({ viewport });
  await context.addInitScript((value) => {
    localStorage.setItem('corvane-theme', value);
    localStorage.setItem('corvane:ai-guide-seen', 'true');
  }, theme);
  const page = await context.newPage();
  await routeFakeService(page, service);
  await page.goto(`${server.url}/index.html#${route}`);
  return page;
}

const box = (locator: Locator) => locator.evaluate((element) => element.getBoundingClientRect().toJSON() as DOMRect);
const overlaps = (a: DOMRect, b: DOMRect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const shot = (page: Page, name: string) => page.screenshot({ path: join(SHOTS_DIR, `${name}.png`) });

describe('board beside the floating controls', () => {
  it.each([
    ['main window', MAIN_WINDOW],
    ['larger window', { width: 1440, height: 900 }],
  ])('no card of "更远" lies under the AI tab or the "+" button (%s)', async (_name, viewport) => {
    const page = await openPage('/', { viewport, service: { tasks: LATER } });
    const later = page.getByRole('region', { name: '更远', exact: true });
    await later.getByText('远期计划1：', { exact: false }).first().waitFor();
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
    await shot(page, `board-gutter-${viewport.width}x${viewport.height}`);
  });
});

const BREAKDOWN = {
  success: true,
  data: {
    intent: 'breakdown',
    result: {
      parentTask: { title: '准备Q2汇报PPT', description: '季度业务汇报' },
      subtasks: [
        { title: '收集各部门Q2数据', duration: 60, importance: 'high' },
        { title: '整理关键指标与趋势', duration: 90, importance: 'high' },
        { title: '搭建PPT框架', duration: 45, importance: 'medium' },
        { title: '制作图表与页面', duration: 120, importance: 'medium' },
        { title: '排练与修改', duration: 30, importance: 'low' },
      ],
      followUpQuestion: '汇报时长大约多少分钟？',
    },
  },
};

const DRAFT = { title: '和设计组开会', startDate: day(1, 15), duration: 60, dueDate: day(1, 16), importance: 'medium', tags: ['会议'], allDay: false };
const streamOf = (text: string) => `data: ${JSON.stringify({ content: text })}\n\ndata: [DONE]\n\n`;

describe.each(['light', 'dark'])('assistant panel at the main window size (%s theme)', (theme) => {
  async function openPanel(service: FakeServiceOptions) {
    const page = await openPage('/', { theme, service });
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
    const { page, panel } = await openPanel({ answers: { 'POST /ai/chat': { data: BREAKDOWN } } });
    await send(panel, '帮我拆解"准备Q2汇报PPT"这个任务');
    const create = panel.getByRole('button', { name: '✓ 创建父任务及子任务' });
    await create.waitFor();
    for (const control of [create, panel.getByRole('button', { name: '✕ 放弃' }), panel.getByRole('textbox', { name: 'AI 指令' })]) {
      const rect = await box(control);
      expect(rect.bottom).toBeLessThanOrEqual(MAIN_WINDOW.height);
      expect(rect.top).toBeGreaterThanOrEqual(0);
    }
    // The newest reply came into view on its own.
    const reply = await box(panel.getByText('已为您拆解出 5 个子任务：'));
    const area = await box(panel.locator('.ai-panel__conversation'));
    expect(reply.top).toBeGreaterThanOrEqual(area.top - 1);
    expect(reply.top).toBeLessThan(area.bottom);
    await shot(page, `assistant-breakdown-${theme}`);
  });

  it('shows a confirmed draft as made, with no form left', async () => {
    const { page, panel } = await openPanel({
      answers: {
        'POST /ai/parse/stream': { stream: streamOf(JSON.stringify(DRAFT)) },
        'POST /tasks': { data: task('t-new', DRAFT.title, { startDate: DRAFT.startDate, dueDate: DRAFT.dueDate }) },
      },
    });
    await send(panel, '明天下午3点和设计组开会');
    await panel.getByRole('button', { name: '✓ 确认创建' }).click();
    await panel.getByText('✓ 已创建').waitFor();
    expect(await panel.getByRole('textbox', { name: '任务标题' }).count()).toBe(0);
    await shot(page, `assistant-confirmed-${theme}`);
  });

  it('answers a failed reply with the error alone, no empty bubble', async () => {
    const { page, panel } = await openPanel({ answers: { 'POST /ai/parse/stream': 'unreachable' } });
    await send(panel, '明天下午3点开会');
    await panel.getByText('AI 服务暂时不可用，请稍后重试。').waitFor();
    const bubbles = await panel.locator('.ai-bubble').allTextContents();
    expect(bubbles).toEqual(['明天下午3点开会', 'AI 服务暂时不可用，请稍后重试。']);
    await shot(page, `assistant-failed-${theme}`);
  });
});

describe.each(['light', 'dark'])('screens to look at (%s theme)', (theme) => {
  it('smart schedule with the service away', async () => {
    const page = await openPage('/', { theme, service: { answers: { 'POST /ai/schedule': 'unreachable' } } });
    await page.getByRole('button', { name: '智能排程' }).click();
    await page.getByRole('alert').filter({ hasText: '智能排程生成失败' }).waitFor();
    await shot(page, `schedule-failed-${theme}`);
  });

  it('calendar month', async () => {
    const tasks = [
      task('a', '写周报', { dueDate: day(0, 20), importance: 'high' }),
      task('b', '交水费', { dueDate: day(0, 10), taskState: 'done' }),
      task('c', '回复邮件', { dueDate: day(0, 11), importance: 'medium' }),
      task('d', '预约牙医', { dueDate: day(0, 15), importance: 'low' }),
      task('e', '项目评审', { startDate: day(1, 14), dueDate: day(3, 16), importance: 'medium' }),
      task('f', '交房租', { dueDate: day(-1, 9) }),
    ];
    const page = await openPage('/calendar', { theme, service: { tasks } });
    await page.getByRole('grid').getByText('写周报').waitFor();
    await shot(page, `calendar-${theme}`);
  });

  it('administration console with its way back', async () => {
    const page = await openPage('/admin', { theme, service: { role: 'ADMIN' } });
    await page.getByRole('link', { name: '返回应用' }).waitFor();
    await page.getByText('总用户数').waitFor();
    await shot(page, `admin-${theme}`);
    await page.getByRole('link', { name: '返回应用' }).click();
    await page.getByRole('heading', { level: 1, name: '全部任务' }).waitFor();
  });
});
