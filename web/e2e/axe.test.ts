import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from './browser';
import { DIST_DIR, requireChromium, requireDist } from './distPaths';
import { routeFakeService, type FakeServiceOptions } from './fakeService';
import { serveDirectory } from './staticServer';

// Every page and dialog of the main window, in both themes, through axe-core: any critical or
// serious finding fails, except contrast on colours that are part of the product's look.

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/**
 * Contrast kept on purpose: colours the product fixes by value. An entry names either a colour
 * pair as axe reports it (foreground on background) or the element it applies within.
 */
type Accepted = { fg: string; bg: string; within?: never; why: string } | { within: string; fg?: never; bg?: never; why: string };
const ACCEPTED_CONTRAST: readonly Accepted[] = [
  { fg: '#f97316', bg: '#ffffff', why: 'brand name, first half in the brand orange #F97316' },
  { fg: '#ffffff', bg: '#3b82f6', why: 'white on the primary fill #3B82F6 (primary button, user bubble, today disc, + button)' },
  { fg: '#3b82f6', bg: '#ffffff', why: 'ghost button text #3B82F6' },
  { fg: '#ffffff', bg: '#ef4444', why: 'white on the danger button fill #EF4444' },
  { within: '.task-card--done', why: 'a done card is drawn at 50% opacity' },
  { within: '.calendar-bar', why: 'multi-day bar: text in the task colour on the same colour at alpha 20' },
  { within: '.task-editor__importance', why: 'importance buttons in the importance colours #EF4444, #F97316, #3B82F6' },
];

const day = (offset: number, hour: number, minute = 0) => {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset, hour, minute).toISOString();
};

let serial = 0;
const task = (fields: Record<string, unknown>) => ({
  id: `t-${++serial}`,
  description: null,
  taskState: 'todo',
  importance: 'none',
  tags: [],
  listId: null,
  order: serial,
  createdAt: day(-3, 9),
  updatedAt: day(-3, 9),
  ...fields,
});

const TASKS = [
  task({ title: '写周报', dueDate: day(0, 20), importance: 'high', tags: ['工作'] }),
  task({ title: '交水费', dueDate: day(0, 10), taskState: 'done' }),
  task({ title: '回复邮件', dueDate: day(0, 11), importance: 'medium' }),
  task({ title: '预约牙医', dueDate: day(0, 15), importance: 'low' }),
  task({ title: '买菜', dueDate: day(1, 9, 30) }),
  task({ title: '项目评审', startDate: day(1, 14), dueDate: day(3, 16), importance: 'medium' }),
  task({ title: '交房租', dueDate: day(-1, 9) }),
  task({ title: '晨跑', dueDate: day(0, 7), recurrenceRule: { freq: 'daily' } }),
  task({ title: '年度计划', dueDate: day(20, 10), tags: ['规划'] }),
  task({ title: '读书', importance: 'low' }),
];

const CONVERSATION = [
  { id: 'm-1', role: 'user', content: '明天下午3点和设计组开会', timestamp: 1 },
  {
    id: 'm-2',
    role: 'assistant',
    content: '我理解了，为你生成以下任务：',
    timestamp: 2,
    taskDraft: { title: '和设计组开会', startDate: day(1, 15), duration: 60, dueDate: day(1, 16), importance: 'medium', tags: ['会议'], allDay: false },
  },
];

const SCHEDULE = {
  success: true,
  data: {
    L4: [{ taskId: 't-1', title: '写周报', score: 8.5, duration: 60, suggestedDueDate: day(0, 11) }],
    L3: [{ taskId: 't-3', title: '回复邮件', score: 6, duration: null }],
    L2: [],
    suggestions: ['上午先处理最重要的任务'],
  },
};

interface Screen {
  name: string;
  route?: string;
  service?: FakeServiceOptions;
  /** Leaves the assistant's one-time guide in place. */
  guide?: boolean;
  /** Brings the screen up once the page has loaded. */
  open(page: Page): Promise<void>;
}

const dialog = (page: Page, name: string | RegExp) => page.getByRole('dialog', { name }).waitFor();
const boardCard = (page: Page, title: string) => page.getByRole('article', { name: title }).first();

const SCREENS: Screen[] = [
  { name: 'board', open: (page) => boardCard(page, '写周报').waitFor() },
  { name: 'assistant guide', guide: true, open: (page) => dialog(page, '试试 Corvane AI 助手！') },
  {
    name: 'assistant panel',
    async open(page) {
      await page.evaluate((messages) => localStorage.setItem('corvane:ai-messages', JSON.stringify(messages)), CONVERSATION);
      await page.getByRole('button', { name: 'AI 助手' }).click();
      await page.getByRole('complementary', { name: 'Corvane AI' }).getByText('和设计组开会').first().waitFor();
    },
  },
  {
    name: 'schedule popover',
    service: { answers: { 'POST /ai/schedule': { data: SCHEDULE } } },
    async open(page) {
      await page.getByRole('button', { name: '智能排程' }).click();
      await dialog(page, '今日智能排程建议');
    },
  },
  {
    name: 'schedule failure',
    service: { answers: { 'POST /ai/schedule': 'unreachable' } },
    async open(page) {
      await page.getByRole('button', { name: '智能排程' }).click();
      await page.getByRole('alert').filter({ hasText: '智能排程生成失败' }).waitFor();
    },
  },
  {
    name: 'confirm dialog',
    async open(page) {
      const card = boardCard(page, '写周报');
      await card.hover();
      await card.getByRole('button', { name: '删除任务' }).click();
      await dialog(page, '删除任务');
    },
  },
  {
    name: 'instance dialog',
    async open(page) {
      await page.getByText('晨跑').first().click();
      await dialog(page, '周期任务详情');
    },
  },
  {
    name: 'notifications',
    async open(page) {
      await page.getByRole('button', { name: '通知' }).click();
      await page.getByText('写周报 快到截止时间了').waitFor();
    },
  },
  {
    name: 'sign-in dialog',
    service: { role: 'GUEST' },
    async open(page) {
      // The button bounces once the guest has several tasks; it is never still long enough to count as stable.
      await page.getByRole('button', { name: '登录同步' }).click({ force: true });
      await dialog(page, '欢迎使用Zorvik');
    },
  },
  { name: 'calendar', route: '/calendar', open: (page) => page.getByRole('grid').waitFor() },
  {
    name: 'calendar day drawer',
    route: '/calendar',
    async open(page) {
      await page.getByRole('button', { name: /更多/ }).first().click();
      await dialog(page, /月\d+日/);
    },
  },
  {
    name: 'calendar day view',
    route: '/calendar',
    async open(page) {
      await page.getByRole('button', { name: '日', exact: true }).click();
      await page.getByText(/^共 \d+ 个任务/).waitFor();
    },
  },
  { name: 'pomodoro', route: '/pomodoro', open: (page) => page.getByRole('button', { name: /开始/ }).first().waitFor() },
  { name: 'trash', route: '/trash', open: (page) => page.getByText('回收站是空的').waitFor() },
  { name: 'settings', route: '/settings', open: (page) => page.getByText('lin@example.com').first().waitFor() },
  {
    name: 'password dialog',
    route: '/settings',
    async open(page) {
      await page.getByRole('button', { name: '修改密码' }).click();
      await page.getByRole('dialog').waitFor();
    },
  },
  {
    name: 'email dialog',
    route: '/settings',
    async open(page) {
      await page.getByRole('button', { name: '更换邮箱' }).click();
      await page.getByRole('dialog').waitFor();
    },
  },
  { name: 'task editor', route: '/task-modal?mode=create', open: (page) => page.getByRole('textbox').first().waitFor() },
  ...['数据概览', '用户管理', '隐私文件', 'AI 模型'].map(
    (tab): Screen => ({
      name: `admin ${tab}`,
      route: '/admin',
      service: { role: 'ADMIN' },
      async open(page) {
        await page.getByRole('tab', { name: tab }).click();
        await page.getByText(/林小满|总用户数|历史版本|阿里云百炼/).first().waitFor();
      },
    }),
  ),
  {
    name: 'admin provider form',
    route: '/admin',
    service: { role: 'ADMIN' },
    async open(page) {
      await page.getByRole('tab', { name: 'AI 模型' }).click();
      await page.getByRole('button', { name: '+ 新增 Provider' }).click();
      await page.getByText('新增 Provider', { exact: true }).waitFor();
    },
  },
];

interface AxeNode {
  target: string[];
  /** The first entry of `within` selectors the element lies in, filled in by the page. */
  within?: string | null;
  html: string;
  any: Array<{ data?: { fgColor?: string; bgColor?: string; contrastRatio?: number } | null }>;
}
interface AxeViolation {
  id: string;
  impact: string | null;
  help: string;
  nodes: AxeNode[];
}

let server: Awaited<ReturnType<typeof serveDirectory>>;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let context: BrowserContext;
const acceptedSeen = new Map<string, number>();

beforeAll(async () => {
  requireDist();
  requireChromium();
  server = await serveDirectory(DIST_DIR);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (acceptedSeen.size > 0) {
    console.info('[axe] accepted contrast, as measured:');
    for (const [pair, ratio] of acceptedSeen) console.info(`  ${pair}  ${ratio}:1`);
  }
});

afterEach(async () => {
  await context?.close();
});

const contrastOf = (node: AxeNode) => node.any.find((check) => check.data?.fgColor)?.data ?? null;

function accepted(violation: AxeViolation, node: AxeNode): boolean {
  if (violation.id !== 'color-contrast') return false;
  const data = contrastOf(node);
  const entry = ACCEPTED_CONTRAST.find((pair) =>
    pair.within ? pair.within === node.within : pair.fg === data?.fgColor && pair.bg === data?.bgColor,
  );
  if (!entry || !data?.contrastRatio) return entry !== undefined;
  // The lowest ratio seen for each entry and colour pair.
  const key = `${entry.within ? `${entry.within}: ` : ''}${data.fgColor} on ${data.bgColor} (${entry.why})`;
  acceptedSeen.set(key, Math.min(acceptedSeen.get(key) ?? Infinity, data.contrastRatio));
  return true;
}

function describeNode(violation: AxeViolation, node: AxeNode): string {
  const data = contrastOf(node);
  const colours = data ? ` ${data.fgColor} on ${data.bgColor} = ${data.contrastRatio}:1` : '';
  return `${violation.id} (${violation.impact}) ${node.target.join(' ')}${colours}\n    ${node.html.slice(0, 160)}`;
}

async function runAxe(page: Page): Promise<string[]> {
  await page.evaluate(AXE_SOURCE);
  const selectors = ACCEPTED_CONTRAST.flatMap((entry) => (entry.within ? [entry.within] : []));
  const violations = await page.evaluate(async (withins) => {
    type Found = { nodes: Array<{ target: string[]; within?: string | null }> };
    const axe = (window as unknown as { axe: { run(context: Document, options: object): Promise<{ violations: Found[] }> } }).axe;
    const result = await axe.run(document, { resultTypes: ['violations'] });
    for (const violation of result.violations) {
      for (const node of violation.nodes) {
        const element = node.target.length === 1 ? document.querySelector(node.target[0]) : null;
        node.within = withins.find((selector) => element?.closest(selector)) ?? null;
      }
    }
    return result.violations;
  }, selectors);
  return (violations as AxeViolation[])
    .filter((violation) => violation.impact === 'critical' || violation.impact === 'serious')
    .flatMap((violation) => violation.nodes.filter((node) => !accepted(violation, node)).map((node) => describeNode(violation, node)));
}

describe.each(['light', 'dark'])('axe-core, %s theme', (theme) => {
  it.each(SCREENS.map((screen) => [screen.name, screen] as const))('%s', async (_name, screen) => {
    context = await browser.newContext({ viewport: { width: 1024, height: 700 } });
    await context.addInitScript(
      ([value, guide]) => {
        localStorage.setItem('corvane-theme', value);
        if (!guide) localStorage.setItem('corvane:ai-guide-seen', 'true');
      },
      [theme, screen.guide === true] as const,
    );
    const page = await context.newPage();
    await routeFakeService(page, { tasks: TASKS, ...screen.service });
    await page.goto(`${server.url}/index.html#${screen.route ?? '/'}`);
    await screen.open(page);
    // Transitions settle before colours are measured.
    await page.waitForTimeout(300);
    const findings = await runAxe(page);
    expect(findings, findings.join('\n')).toEqual([]);
  });
});
