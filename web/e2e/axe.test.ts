import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { call, eventually, grantAdmin, passwordAccount, restoreSession, signInWithPassword, type SignedIn } from './accounts';
import { startAppFixture, type AppFixture } from './fixture';
import { BUILD_SERVICE_URL, MISSING_SERVICE, routeService, SERVICE_BINARY, startService, type RunningService } from './service';

// Every page and dialog of the main window, in both themes, through axe-core: any critical or
// serious finding fails, except contrast on colours that are part of the product's look. The
// pages show what the reference service holds for a guest, an e-mail account with a password
// and an administrator.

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

const PASSWORD = 'corvane-axe-2046';
const USER_EMAIL = 'lin@example.com';
const ADMIN_EMAIL = 'ops@example.com';

const TASKS: Array<Record<string, unknown>> = [
  { title: '写周报', dueDate: day(0, 20), importance: 'high', tags: ['工作'] },
  { title: '交水费', dueDate: day(0, 10), taskState: 'done' },
  { title: '回复邮件', dueDate: day(0, 11), importance: 'medium' },
  { title: '预约牙医', dueDate: day(0, 15), importance: 'low' },
  { title: '买菜', dueDate: day(1, 9, 30) },
  { title: '项目评审', startDate: day(1, 14), dueDate: day(3, 16), importance: 'medium' },
  { title: '交房租', dueDate: day(-1, 9) },
  { title: '晨跑', dueDate: day(0, 7), recurrenceRule: { freq: 'daily' } },
  { title: '年度计划', dueDate: day(20, 10), tags: ['规划'] },
  { title: '读书', importance: 'low' },
];

/** The e-mail account most screens show: tasks in a list, one in the trash, a reminder that went off. */
async function fillUserAccount(service: RunningService, session: SignedIn): Promise<void> {
  const token = session.accessToken;
  const list = await call<{ id: string }>(service, 'POST', '/task-lists', { name: '工作', color: '#3B82F6' }, token);
  for (const task of TASKS) await call(service, 'POST', '/tasks', task.title === '写周报' ? { ...task, listId: list.id } : task, token);
  const trashed = await call<{ id: string }>(service, 'POST', '/tasks', { title: '旧报告', dueDate: day(-2, 18) }, token);
  await call(service, 'DELETE', `/tasks/${trashed.id}`, undefined, token);
  // Due in 20 minutes, reminded 30 minutes before: the service notifies at once.
  const due = new Date(Date.now() + 20 * 60_000).toISOString();
  const reminded = await call<{ id: string }>(service, 'POST', '/tasks', { title: '提交报销单', dueDate: due }, token);
  await call(service, 'POST', `/tasks/${reminded.id}/reminders`, { type: 'before_due', offsetMinutes: 30 }, token);
  await eventually('the reminder notification', async () => {
    const { notifications } = await call<{ notifications: Array<{ title: string }> }>(service, 'GET', '/notifications', undefined, token);
    return notifications.some((notification) => notification.title === '提交报销单') ? true : undefined;
  });
}

/** The administrator's own service: its model providers would otherwise answer the assistant screens. */
async function fillAdminService(service: RunningService): Promise<void> {
  const session = await passwordAccount(service, ADMIN_EMAIL, PASSWORD, '林小满');
  await grantAdmin(service, ADMIN_EMAIL);
  for (let i = 0; i < 2; i++) await call(service, 'POST', '/auth/guest', { deviceId: `axe-guest-${i}` });
  const token = session.accessToken;
  await call(service, 'POST', '/admin/legal', { type: 'terms', version: '1.0', content: '使用本服务即表示同意本协议。' }, token);
  await call(service, 'POST', '/admin/legal', { type: 'privacy', version: '1.0', content: '我们只收集提供服务所需的信息。' }, token);
  const current = await call<{ id: string }>(service, 'POST', '/admin/legal', { type: 'privacy', version: '1.1', content: '我们只收集提供服务所需的信息，并加密保存。' }, token);
  await call(service, 'PUT', `/admin/legal/${current.id}`, { isActive: true }, token);
  // Loopback base addresses: nothing here is ever meant to reach a provider.
  const provider = (name: string, kind: string, model: string) => ({ name, provider: kind, baseUrl: 'http://127.0.0.1:9/v1', apiKey: 'sk-axe-abcd', model });
  await call(service, 'POST', '/admin/ai/providers', { ...provider('阿里云百炼', 'bailey', 'qwen-max'), temperature: 0.7, maxTokens: 4096 }, token);
  const stopped = await call<{ id: string }>(service, 'POST', '/admin/ai/providers', provider('DeepSeek', 'deepseek', 'deepseek-chat'), token);
  await call(service, 'PUT', `/admin/ai/providers/${stopped.id}`, { ...provider('DeepSeek', 'deepseek', 'deepseek-chat'), isActive: false }, token);
  await call(service, 'POST', '/admin/speech/providers', provider('阿里云百炼语音识别', 'bailian', 'paraformer-v2'), token);
}

type Who = 'user' | 'guest' | 'admin';

interface Screen {
  name: string;
  route?: string;
  /** The e-mail account unless told. */
  who?: Who;
  /** Leaves the assistant's one-time guide in place. */
  guide?: boolean;
  /** Runs before the page loads. */
  prepare?(page: Page): Promise<unknown>;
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
      await boardCard(page, '写周报').waitFor();
      await page.getByRole('button', { name: 'AI 助手' }).click();
      const panel = page.getByRole('complementary', { name: 'Corvane AI' });
      await panel.getByRole('textbox', { name: 'AI 指令' }).fill('明天下午3点和设计组开会');
      await panel.getByRole('textbox', { name: 'AI 指令' }).press('Enter');
      await panel.getByRole('button', { name: '✓ 确认创建' }).waitFor();
    },
  },
  {
    name: 'schedule popover',
    async open(page) {
      await boardCard(page, '写周报').waitFor();
      await page.getByRole('button', { name: '智能排程' }).click();
      await dialog(page, '今日智能排程建议');
    },
  },
  {
    name: 'schedule failure',
    // The service going away under the request, as a dropped connection.
    prepare: (page) => page.route(`${BUILD_SERVICE_URL}/api/v1/ai/schedule`, (route) => route.abort('connectionrefused')),
    async open(page) {
      await boardCard(page, '写周报').waitFor();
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
      await page.getByRole('button', { name: /通知/ }).click();
      await page.getByText('距离截止还有 30 分钟').waitFor();
    },
  },
  {
    name: 'sign-in dialog',
    who: 'guest',
    async open(page) {
      // The button bounces once the guest has several tasks; it is never still long enough to count as stable.
      await page.getByRole('button', { name: '登录同步' }).click({ force: true });
      await dialog(page, '欢迎使用Zorvik');
    },
  },
  { name: 'calendar', route: '/calendar', open: (page) => page.getByRole('grid').getByText('写周报').first().waitFor() },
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
      await page.getByRole('grid').getByText('写周报').first().waitFor();
      await page.getByRole('button', { name: '日', exact: true }).click();
      await page.getByText(/^共 \d+ 个任务/).waitFor();
    },
  },
  { name: 'pomodoro', route: '/pomodoro', open: (page) => page.getByRole('button', { name: /开始/ }).first().waitFor() },
  { name: 'trash', route: '/trash', open: (page) => page.getByText('旧报告').waitFor() },
  { name: 'settings', route: '/settings', open: (page) => page.getByText(USER_EMAIL).first().waitFor() },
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
  ...(
    [
      ['数据概览', '总用户数'],
      ['用户管理', ADMIN_EMAIL],
      ['隐私文件', '历史版本'],
      ['AI 模型', 'DeepSeek'],
    ] as const
  ).map(
    ([tab, shown]): Screen => ({
      name: `admin ${tab}`,
      route: '/admin',
      who: 'admin',
      async open(page) {
        await page.getByRole('tab', { name: tab }).click();
        await page.getByText(shown).first().waitFor();
      },
    }),
  ),
  {
    name: 'admin provider form',
    route: '/admin',
    who: 'admin',
    async open(page) {
      await page.getByRole('tab', { name: 'AI 模型' }).click();
      await page.getByText('DeepSeek').first().waitFor();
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

const describeWithService = SERVICE_BINARY ? describe : describe.skip;
if (!SERVICE_BINARY) console.warn(`[e2e] skipping the axe-core tests: ${MISSING_SERVICE}`);

let fixture: AppFixture;
let adminService: RunningService | undefined;
/** The guest's device: each page signs in again as the same guest, as a restart would. */
const GUEST_DEVICE = 'axe-guest-device';
let context: BrowserContext;
const acceptedSeen = new Map<string, number>();

beforeAll(async () => {
  fixture = await startAppFixture();
  const service = fixture.service;
  if (!service) return;
  await fillUserAccount(service, await passwordAccount(service, USER_EMAIL, PASSWORD, '林小满'));
  const guest = await call<SignedIn>(service, 'POST', '/auth/guest', { deviceId: GUEST_DEVICE });
  for (const task of TASKS.slice(0, 5)) await call(service, 'POST', '/tasks', task, guest.accessToken);
  adminService = await startService(fixture.server.url);
  await fillAdminService(adminService);
}, 60_000);

afterAll(async () => {
  await fixture?.stop();
  await adminService?.stop();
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

/** A new session of the screen's account, for a page that starts as after a restart. */
async function sessionFor(who: Who): Promise<{ service: RunningService; session: SignedIn }> {
  const service = who === 'admin' ? adminService! : fixture.service!;
  if (who === 'guest') return { service, session: await call<SignedIn>(service, 'POST', '/auth/guest', { deviceId: GUEST_DEVICE }) };
  return { service, session: await signInWithPassword(service, who === 'admin' ? ADMIN_EMAIL : USER_EMAIL, PASSWORD) };
}

describeWithService.each(['light', 'dark'])('axe-core, %s theme', (theme) => {
  it.each(SCREENS.map((screen) => [screen.name, screen] as const))('%s', async (_name, screen) => {
    context = await fixture.browser.newContext({ viewport: { width: 1024, height: 700 } });
    await context.addInitScript(
      ([value, guide]) => {
        localStorage.setItem('corvane-theme', value);
        if (!guide) localStorage.setItem('corvane:ai-guide-seen', 'true');
      },
      [theme, screen.guide === true] as const,
    );
    const { service, session } = await sessionFor(screen.who ?? 'user');
    await restoreSession(context, session);
    const page = await context.newPage();
    await routeService(page, () => service.url);
    await screen.prepare?.(page);
    await page.goto(`${fixture.server.url}/index.html#${screen.route ?? '/'}`);
    await screen.open(page);
    // Transitions settle before colours are measured.
    await page.waitForTimeout(300);
    const findings = await runAxe(page);
    expect(findings, findings.join('\n')).toEqual([]);
  });
});
