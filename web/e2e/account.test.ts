import { join } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { fireNative, injectFakeShell, watchProblems } from './browser';
import { ARTIFACTS_DIR } from './distPaths';
import { startAppFixture, type AppFixture } from './fixture';
import { callService, MISSING_SERVICE, routeService, SERVICE_BINARY, type RunningService } from './service';

const GUEST_BANNER = '当前为游客模式，数据仅保存在本地';

let fixture: AppFixture;
let service: RunningService | undefined;
let serviceUp: boolean;
let context: BrowserContext;
let page: Page;

const describeWithService = SERVICE_BINARY ? describe : describe.skip;
if (!SERVICE_BINARY) console.warn(`[e2e] skipping the account tests: ${MISSING_SERVICE}`);

beforeAll(async () => {
  fixture = await startAppFixture();
  service = fixture.service;
});

afterAll(async () => {
  await fixture?.stop();
});

beforeEach(async () => {
  serviceUp = true;
  context = await fixture.browser.newContext({ viewport: { width: 1024, height: 700 } });
  // The assistant's one-time guide would cover the frame these tests look at.
  await context.addInitScript(() => localStorage.setItem('corvane:ai-guide-seen', 'true'));
  page = await context.newPage();
  await routeService(page, () => (serviceUp && service ? service.url : null));
});

afterEach(async () => {
  await context.close();
});

const open = (hash = '') => page.goto(`${fixture.server.url}/index.html${hash}`);
const storedToken = () => page.evaluate(() => localStorage.getItem('web:corvane_access_token'));
const storedUser = () =>
  page.evaluate(() => JSON.parse(localStorage.getItem('corvane-client-state') ?? 'null')?.records['auth.user'] as { id: string; role: string; nickname?: string } | null);

describeWithService('account against the reference service', () => {
  it('a first start signs in a guest of the service and shows the guest banner', async () => {
    const problems = watchProblems(page);
    await open();
    await page.getByText(GUEST_BANNER).waitFor();
    await page.getByRole('button', { name: '登录同步' }).waitFor();
    expect(await storedToken()).toMatch(/^".+"$/);
    const user = await storedUser();
    expect(user?.role).toBe('GUEST');
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('corvane-client-state') ?? 'null')?.records.deviceId)).toMatch(/^[0-9a-f-]{36}$/);
    expect(problems).toEqual([]);

    // A restart keeps the same account.
    await page.reload();
    await page.getByText(GUEST_BANNER).waitFor();
    expect((await storedUser())?.id).toBe(user?.id);
  });

  it('with the service stopped at start runs as a local guest, and becomes a service guest once it is back', async () => {
    serviceUp = false;
    await open();
    await page.getByText(GUEST_BANNER).waitFor();
    const local = await storedUser();
    const deviceId = await page.evaluate(() => JSON.parse(localStorage.getItem('corvane-client-state') ?? 'null')?.records.deviceId);
    expect(local).toMatchObject({ role: 'GUEST', nickname: '游客', id: deviceId });
    expect(await page.getByText(/^初始化失败/).count()).toBe(0);

    serviceUp = true;
    await page.reload();
    await page.waitForFunction(() => {
      const user = JSON.parse(localStorage.getItem('corvane-client-state') ?? 'null')?.records['auth.user'];
      return user && !user.deviceId;
    });
    await page.getByText(GUEST_BANNER).waitFor();
    expect(await page.getByText('登录已过期，请重新登录').count()).toBe(0);
  });

  it('going offline shows the offline banner, and coming back the back-online banner', async () => {
    await open();
    await page.getByText(GUEST_BANNER).waitFor();
    await context.setOffline(true);
    await page.getByText('网络已断开，操作将在恢复后同步').waitFor();
    await context.setOffline(false);
    await page.getByText('网络已恢复').waitFor();
    await page.getByText('网络已恢复').waitFor({ state: 'detached' });
  });

  it('a guest whose session was revoked at the service is signed in again silently as the same guest', async () => {
    await open();
    await page.getByText(GUEST_BANNER).waitFor();
    // The banner can show a moment before the new pair is written.
    await expect.poll(async () => (await storedToken()) !== null, { timeout: 10_000 }).toBe(true);
    const token = JSON.parse((await storedToken())!) as string;
    const me = await callService<{ id: string }>(service!, 'GET', '/users/me', token);
    const { currentSessionId } = await callService<{ currentSessionId: string }>(service!, 'GET', '/auth/sessions?limit=100', token);
    await callService(service!, 'DELETE', `/auth/sessions/${currentSessionId}`, token);

    await page.reload();
    await expect.poll(async () => (await storedToken()) !== null && (await storedToken()) !== JSON.stringify(token), { timeout: 15_000 }).toBe(true);
    const renewed = JSON.parse((await storedToken())!) as string;
    expect((await callService<{ id: string }>(service!, 'GET', '/users/me', renewed)).id).toBe(me.id);
    await page.getByText(GUEST_BANNER).waitFor();
    expect(await page.getByText('登录已过期，请重新登录').count()).toBe(0);
    expect(await page.getByRole('dialog').count()).toBe(0);
  });

  it('two windows finding the access token expired renew it once and both stay signed in', async () => {
    await open();
    await page.getByText(GUEST_BANNER).waitFor();
    // Opened by the first window, the second shares its renderer and so sees its storage
    // writes at once, as the desktop windows see one credential store. (Across renderers
    // Chromium's localStorage is only eventually consistent.)
    await routeService(context, () => service!.url);
    const [other] = await Promise.all([
      context.waitForEvent('page'),
      page.evaluate((url) => void window.open(url, '_blank'), `${fixture.server.url}/index.html`),
    ]);
    await other.getByText(GUEST_BANNER).waitFor();
    const renewals: string[] = [];
    for (const window of [page, other]) {
      window.on('request', (request) => {
        if (request.url().endsWith('/auth/refresh')) renewals.push(`${request.method()} ${request.postData()}`);
      });
    }
    // Both windows share the stored pair; one the service no longer takes for its access half.
    await page.evaluate(() => localStorage.setItem('web:corvane_access_token', JSON.stringify('expired-access-token')));

    await Promise.all([page.reload(), other.reload()]);
    for (const window of [page, other]) {
      await window.getByText(GUEST_BANNER).waitFor();
      await window.waitForFunction(() => !JSON.parse(localStorage.getItem('web:corvane_access_token') ?? '""').startsWith('expired'));
    }
    await page.waitForTimeout(500); // a second renewal, if any, would be under way by now
    expect(renewals, JSON.stringify(renewals)).toHaveLength(1);
    for (const window of [page, other]) {
      expect(await window.getByText('登录已过期，请重新登录').count()).toBe(0);
      expect(await window.getByRole('dialog', { name: '登录' }).count()).toBe(0);
    }
  });

  it('the theme toggled from the tray persists across a restart', async () => {
    await injectFakeShell(page, service!.url);
    await open();
    await page.getByText(GUEST_BANNER).waitFor();
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(false);
    await fireNative(page, 'theme:toggle');
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true);
    await page.reload();
    await page.getByText(GUEST_BANNER).waitFor();
    expect(await page.evaluate(() => [document.documentElement.classList.contains('dark'), localStorage.getItem('corvane-theme')])).toEqual([
      true,
      'dark',
    ]);
  });

  it('in the shell keeps the tokens out of local storage and reaches the service directly', async () => {
    const problems = watchProblems(page);
    await injectFakeShell(page, service!.url);
    await open();
    await page.getByText(GUEST_BANNER).waitFor();
    const keys = await page.evaluate(() => Object.keys(localStorage));
    expect(keys.filter((key) => key.includes('token'))).toEqual([]);
    const calls = await page.evaluate(() => (window as unknown as { __e2eShell: { calls: string[] } }).__e2eShell.calls);
    expect(calls).toEqual(expect.arrayContaining(['read_secret', 'write_secret']));
    expect(problems).toEqual([]);
  });

  it.each(['light', 'dark'])('main frame screenshot, %s theme', async (theme) => {
    await page.addInitScript((value) => localStorage.setItem('corvane-theme', value), theme);
    await injectFakeShell(page, service!.url);
    await open();
    await page.getByText(GUEST_BANNER).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, `frame-${theme}.png`) });
  });
});
