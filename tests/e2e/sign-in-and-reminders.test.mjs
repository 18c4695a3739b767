import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { js, STORED_USER } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { click, clickText, dismissAssistantGuide, pressKey, toasts, typeInto } from './lib/input.mjs';
import { startNotificationService } from './lib/notification-service.mjs';
import { appAccessToken, mailedCode, serviceCall } from './lib/service-api.mjs';
import { openSticky } from './lib/sticky.mjs';
import { installSystemBrowser } from './lib/system-browser.mjs';
import { sleep, waitFor } from './lib/wait.mjs';

// WeChat sign-in goes through the service's development stand-in, which is off unless asked for.
const desktop = useDesktop('sign-in-and-reminders', { serviceArgs: ['--insecure-dev-wechat'] });
const DIALOG = '[role="dialog"]';
const REDIRECT_ADDRESS_PATH = '/?_dc=1';

// ---- the page as a user sees it

const signedInUser = (page) =>
  page.evaluate(STORED_USER);

const waitForAccount = (page, what) =>
  waitFor(async () => {
    const user = await signedInUser(page);
    return user && user.role !== 'GUEST' && user;
  }, { what, timeout: 30_000 });

const waitForToast = (page, message) =>
  waitFor(async () => (await toasts(page)).includes(message), { what: `the toast "${message}"`, timeout: 20_000 });

const dialogText = (page) => page.evaluate(`document.querySelector(${js(DIALOG)})?.textContent ?? null`);

async function openSignIn(page) {
  await clickText(page, '登录同步', '.banner--guest');
  await page.waitUntil(`!!document.querySelector(${js(DIALOG)})`, { what: 'the sign-in dialog' });
}

async function screenshotBothThemes(page, name) {
  await page.screenshot(desktop.artifact(`${name}-light.png`));
  await page.evaluate(`document.documentElement.classList.add('dark'), true`);
  await page.screenshot(desktop.artifact(`${name}-dark.png`));
  await page.evaluate(`document.documentElement.classList.remove('dark'), true`);
}

// A second launch with `link` on the same data, as the desktop starts the scheme's handler; it
// hands the link to the running instance and ends.
async function openAppLink(app, link) {
  const second = await desktop.launch({ dirs: app.dirs, args: [link] });
  assert.deepEqual(await second.waitForExit(), { code: 0, signal: null });
}

const titlesOnBoard = (page) =>
  page.evaluate(`[...document.querySelectorAll('article.task-card .task-card__title')].map((t) => t.textContent)`);

describe('sign-in through the dialog, the browser and the app link; reminders on the desktop', { timeout: 600_000 }, () => {
  const email = 'reader@example.com';
  let emailApp;
  let emailMain;
  let codeSentAt;

  before(async () => {
    emailApp = await desktop.launch();
    emailMain = await emailApp.mainPage();
    await dismissAssistantGuide(emailMain);
  }, { timeout: 60_000 });

  test('e-mail code sign-in: the code from the outbox signs the guest in and offers a password', async () => {
    await openSignIn(emailMain);
    await screenshotBothThemes(emailMain, 'sign-in-wechat');
    await clickText(emailMain, '验证码登录', DIALOG);
    await typeInto(emailMain, `${DIALOG} input[placeholder="邮箱地址"]`, email);
    codeSentAt = Date.now() - 1000;
    await clickText(emailMain, '发送验证码', DIALOG);
    await emailMain.waitUntil(`/^\\d+s$/.test([...document.querySelectorAll('${DIALOG} button')].map((b) => b.textContent.trim()).find((t) => /^\\d+s$/.test(t)) ?? '')`, {
      what: 'the send button to count down',
    });
    const code = await mailedCode(desktop.serviceDataDir, email, { since: codeSentAt });
    await typeInto(emailMain, `${DIALOG} input[placeholder="6 位验证码"]`, code);
    await screenshotBothThemes(emailMain, 'sign-in-code');
    await clickText(emailMain, '登录 / 注册', DIALOG);

    const user = await waitForAccount(emailMain, 'the e-mail account to be signed in');
    assert.equal(user.email, email);
    await emailMain.waitUntil(`!document.querySelector(${js(DIALOG)})`, { what: 'the dialog to close' });
    await emailMain.waitUntil(`!!document.querySelector('.banner--password')`, { what: 'the password banner' });
  });

  test('WeChat: "微信一键登录" opens the browser, the callback page hands the code back, the guest\'s tasks come along once', async () => {
    const dirs = await desktop.newDirs();
    const browser = await installSystemBrowser(dirs);
    const app = await desktop.launch({ dirs });
    const main = await app.mainPage();
    await dismissAssistantGuide(main);
    await waitFor(async () => (await signedInUser(main))?.role === 'GUEST', { what: 'the guest session' });

    // A task the guest keeps on this machine.
    await main.evaluate(`document.activeElement?.blur(), true`);
    await pressKey(main, '/');
    await typeInto(main, '.quick-create input[aria-label="任务描述"]', '带回家的任务');
    await pressKey(main, 'Enter');
    await waitFor(async () => (await titlesOnBoard(main)).includes('带回家的任务'), { what: 'the guest\'s task on the board' });
    await main.waitUntil(`!document.querySelector('.quick-create')`, { what: 'the bar to close after a success' });

    await openSignIn(main);
    await clickText(main, '微信一键登录', DIALOG);
    const opened = new URL(await browser.waitFor('open'));
    const serviceOrigin = new URL(desktop.service.url).origin;
    assert.equal(opened.origin, serviceOrigin, 'the development provider\'s page is on the service');
    assert.ok(opened.searchParams.get('state'), 'the authorisation address carries a state');
    assert.equal(new URL(opened.searchParams.get('redirect_uri')).pathname + new URL(opened.searchParams.get('redirect_uri')).search, REDIRECT_ADDRESS_PATH);
    const callback = new URL((await browser.waitFor('page')).replace(/^200 /, ''));
    assert.equal(callback.origin + callback.pathname, `${serviceOrigin}/`);
    assert.equal(callback.searchParams.get('state'), opened.searchParams.get('state'));
    await browser.waitFor('app-link');

    const user = await waitForAccount(main, 'the WeChat account to be signed in');
    assert.equal(user.role !== 'GUEST', true);
    await waitForToast(main, '登录成功');
    assert.equal(await main.evaluate(`!!document.querySelector(${js(DIALOG)})`), false, 'the dialog closed');
    await waitFor(async () => (await titlesOnBoard(main)).filter((t) => t === '带回家的任务').length === 1, {
      what: 'the guest\'s task once on the board of the new account',
    });
    const token = await appAccessToken(main);
    const tasks = await serviceCall(desktop.service.url, 'GET', '/tasks?limit=500', { token });
    assert.deepEqual(tasks.map((t) => t.title).filter((t) => t === '带回家的任务'), ['带回家的任务'], 'copied exactly once');
  });

  test('WeChat: a link with another state is ignored; the pasted code signs in', async () => {
    const dirs = await desktop.newDirs();
    const browser = await installSystemBrowser(dirs, { recordOnly: true });
    const app = await desktop.launch({ dirs });
    const main = await app.mainPage();
    await dismissAssistantGuide(main);
    await waitFor(async () => (await signedInUser(main))?.role === 'GUEST', { what: 'the guest session' });
    await openSignIn(main);
    await clickText(main, '微信一键登录', DIALOG);
    const opened = await browser.waitFor('open');
    // The user's browser would do this: the authorisation page answers with the callback address.
    const answer = await fetch(opened, { redirect: 'manual' });
    assert.equal(answer.status, 302);
    const back = new URL(answer.headers.get('location'));
    const code = back.searchParams.get('code');

    await openAppLink(app, `com.corvane.app://auth?code=${encodeURIComponent(code)}&state=not-${back.searchParams.get('state')}`);
    await sleep(3000);
    assert.equal((await signedInUser(main))?.role, 'GUEST', 'still the guest after a link with another state');
    assert.ok(await dialogText(main), 'the dialog stays open for the pasted code');

    await typeInto(main, `${DIALOG} input[placeholder="粘贴浏览器中的授权码"]`, code);
    await clickText(main, '登录', DIALOG);
    await waitForAccount(main, 'the pasted code to sign in');
    await main.waitUntil(`!document.querySelector(${js(DIALOG)})`, { what: 'the dialog to close' });
  });

  test('a due reminder becomes a notification: the bell counts it and the main window alone raises it, each once', async () => {
    const notifications = await startNotificationService(desktop.bus.address);
    try {
      const token = await appAccessToken(emailMain);
      const api = (method, route, body) => serviceCall(desktop.service.url, method, route, { token, body });
      const remindNow = async (title) => {
        const task = await api('POST', '/tasks', { title, startDate: new Date(Date.now() - 5000).toISOString() });
        await api('POST', `/tasks/${task.id}/reminders`, { type: 'at_start', offsetMinutes: 0 });
        return task;
      };
      // Pinned notes run their own windows; they must not raise the same reminder again.
      const pinned = [await api('POST', '/tasks', { title: '便签一' }), await api('POST', '/tasks', { title: '便签二' })];
      for (const task of pinned) await openSticky(emailApp, emailMain, task.id);

      await remindNow('提醒一');
      await notifications.waitForCalls(1).catch(() => {});
      await waitFor(() => notifications.calls.length >= 1, { what: 'the first desktop notification', timeout: 120_000 });
      assert.deepEqual(notifications.calls.map((c) => [c.summary, c.body]), [['提醒一', '任务已开始']]);
      const badge = await emailMain.waitUntil(
        `document.querySelector('button[aria-label^="通知"]')?.textContent.replace(/\\D/g, '') || null`,
        { what: 'the bell\'s badge', timeout: 40_000 },
      );
      assert.equal(badge, '1');

      for (const n of [1, 2, 3, 4, 5]) await remindNow(`批量提醒${n}`);
      // Raised as they fire over the live stream (or, while it is down, three a minute by the
      // fallback poll): each once, and only by the main window.
      await waitFor(() => notifications.calls.length >= 6, { what: 'five more notifications', timeout: 150_000 });
      await sleep(5_000);
      assert.deepEqual(
        notifications.calls.slice(1).map((c) => c.summary).sort(),
        ['批量提醒1', '批量提醒2', '批量提醒3', '批量提醒4', '批量提醒5'],
      );

      await click(emailMain, 'button[aria-label^="通知"]');
      await emailMain.waitUntil(`document.body.textContent.includes('全部已读')`, { what: 'the open panel' });
      await screenshotBothThemes(emailMain, 'notification-panel');
    } finally {
      await notifications.stop();
    }
  });

  test('the password set from the banner signs in through the password tab in a fresh app', async () => {
    const wait = codeSentAt + 62_000 - Date.now(); // the service sends one code a minute per address
    if (wait > 0) await sleep(wait);
    await pressKey(emailMain, 'Escape');
    await clickText(emailMain, '设置', '.banner--password');
    await emailMain.waitUntil(`!!document.querySelector(${js(DIALOG)})`, { what: 'the set-password dialog' });
    const since = Date.now() - 1000;
    await clickText(emailMain, '发送验证码', DIALOG);
    const code = await mailedCode(desktop.serviceDataDir, email, { since });
    await typeInto(emailMain, `${DIALOG} input[placeholder="6 位验证码"]`, code);
    await typeInto(emailMain, `${DIALOG} input[placeholder="新密码（至少 6 位）"]`, 'secret-42');
    await typeInto(emailMain, `${DIALOG} input[placeholder="确认新密码"]`, 'secret-42');
    await emailMain.screenshot(desktop.artifact('set-password.png'));
    await clickText(emailMain, '确认设置', DIALOG);
    await emailMain.waitUntil(`!document.querySelector(${js(DIALOG)}) && !document.querySelector('.banner--password')`, {
      what: 'the dialog and the banner to go',
    });

    const app = await desktop.launch();
    const main = await app.mainPage();
    await dismissAssistantGuide(main);
    await waitFor(async () => (await signedInUser(main))?.role === 'GUEST', { what: 'the guest session' });
    await openSignIn(main);
    await clickText(main, '密码登录', DIALOG);
    await typeInto(main, `${DIALOG} input[placeholder="邮箱地址"]`, email);
    await typeInto(main, `${DIALOG} input[placeholder="密码（至少 6 位）"]`, 'secret-42');
    await screenshotBothThemes(main, 'sign-in-password');
    await clickText(main, '登录', DIALOG);
    const user = await waitForAccount(main, 'the password sign-in');
    assert.equal(user.email, email);
  });
});
