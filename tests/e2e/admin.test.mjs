import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { before, describe, test } from 'node:test';
import { js } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { click, clickText, typeInto } from './lib/input.mjs';
import { SERVICE_BIN } from './lib/paths.mjs';
import { appAccessToken, serviceCall } from './lib/service-api.mjs';
import { signInWithEmail, signedInUser } from './lib/sign-in.mjs';
import { waitFor } from './lib/wait.mjs';

const desktop = useDesktop('admin');
const ADMIN = 'ops@example.com';
const RAIL_ENTRY = '[aria-label="运营后台"]';

// The operator's command, run beside the running service, as an operator would.
const adminCommand = (verb) =>
  promisify(execFile)(SERVICE_BIN, ['admin', verb, ADMIN, '--data-dir', desktop.serviceDataDir]);

async function reload(page) {
  await page.evaluate('location.reload()');
  await page.waitUntil(`document.readyState === 'complete' && !!document.querySelector('#root > *')`, {
    what: 'the page after a reload',
  });
}

// Clicks the button with this text in the table row that holds `rowText`.
async function clickInRow(page, rowText, buttonText) {
  const marker = `row-${Math.random().toString(36).slice(2)}`;
  await page.waitUntil(
    `(() => {
      const row = [...document.querySelectorAll('tr')].find((r) => r.textContent.includes(${js(rowText)}));
      const button = row && [...row.querySelectorAll('button')].find((b) => b.textContent.trim() === ${js(buttonText)});
      if (!button) return false;
      button.setAttribute('data-e2e', ${js(marker)});
      return true;
    })()`,
    { what: `"${buttonText}" in the row of ${rowText}` },
  );
  await click(page, `[data-e2e="${marker}"]`);
}

// Replaces a field's value the way typing over a selection would (React sees an input event).
const fill = (page, selector, value) =>
  page.evaluate(`(() => {
    const field = document.querySelector(${js(selector)});
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set;
    setter.call(field, ${js(value)});
    field.dispatchEvent(new Event('input', { bubbles: true }));
  })()`);

const rowText = (page, text) =>
  page.evaluate(`[...document.querySelectorAll('tr')].find((r) => r.textContent.includes(${js(text)}))?.textContent ?? null`);

describe('the administration console', { timeout: 300_000 }, () => {
  let main;
  before(
    async () => {
      const app = await desktop.launch();
      main = await app.mainPage();
      // Two more guests, so the figures have something to count.
      for (const deviceId of ['admin-e2e-1', 'admin-e2e-2']) {
        await serviceCall(desktop.service.url, 'POST', '/auth/guest', { body: { deviceId } });
      }
      await signInWithEmail(desktop, main, ADMIN);
    },
    { timeout: 120_000 },
  );

  test('the grant command makes the account an administrator: the rail entry and figures from the service', async () => {
    assert.equal(await main.evaluate(`!!document.querySelector(${js(RAIL_ENTRY)})`), false);
    await adminCommand('grant');
    await reload(main);
    await waitFor(async () => (await signedInUser(main))?.role === 'ADMIN', { what: 'the ADMIN role in the app' });
    await main.waitUntil(`!!document.querySelector(${js(RAIL_ENTRY)})`, { what: 'the rail entry' });
    await click(main, RAIL_ENTRY);
    await main.waitUntil(`document.querySelectorAll('.admin-figure__value').length === 3`, { what: 'the figures' });
    const stats = await serviceCall(desktop.service.url, 'GET', '/admin/stats', { token: await appAccessToken(main) });
    const shown = await main.evaluate(`[...document.querySelectorAll('.admin-figure__value')].map((e) => e.textContent.trim())`);
    assert.deepEqual(shown, [String(stats.totalUsers), String(stats.todayNewUsers), String(stats.todayActiveUsers)]);
    // The app's own guest, the two made above, and the signed-in account.
    assert.equal(stats.totalUsers, 4);
    assert.deepEqual(stats.roleDistribution, { GUEST: 3, ADMIN: 1 });
    const bars = await main.evaluate('document.body.innerText');
    assert.match(bars, /GUEST\s+3/);
    assert.match(bars, /ADMIN\s+1/);
    await main.screenshot(desktop.artifact('admin-dashboard.png'));
  });

  test('a new legal version "1.9" steps the field to "1.10"', async () => {
    await clickText(main, '隐私文件');
    await main.waitUntil(`!!document.querySelector('[placeholder="版本号"]')`, { what: 'the version field' });
    await fill(main, '[placeholder="版本号"]', '1.9');
    await typeInto(main, '[placeholder="在此输入隐私政策或用户协议内容..."]', '第三版隐私政策。');
    await clickText(main, '保存新版本');
    await main.waitUntil(`document.querySelector('[placeholder="版本号"]').value === '1.10'`, {
      what: 'the version field at 1.10',
    });
  });

  test('a provider added, made default and switched off stays so after a reload', async () => {
    await clickText(main, 'AI 模型');
    await clickText(main, '+ 新增 Provider');
    await typeInto(main, '[placeholder="如：阿里云百炼"]', 'E2E 模型');
    await typeInto(main, 'input[type=password]', 'sk-e2e-key-9876');
    await typeInto(main, '[placeholder="qwen-max / gpt-4"]', 'e2e-chat');
    await clickText(main, '保存');
    await waitFor(async () => (await rowText(main, 'E2E 模型')) !== null, { what: 'the new provider row' });
    assert.ok((await rowText(main, 'E2E 模型')).includes('e2e-chat'));
    await clickInRow(main, 'E2E 模型', '设为默认');
    await clickInRow(main, 'E2E 模型', '停用');
    await waitFor(async () => (await rowText(main, 'E2E 模型'))?.includes('启用'), { what: 'the provider switched off' });

    await reload(main);
    await clickText(main, 'AI 模型');
    await waitFor(async () => (await rowText(main, 'E2E 模型')) !== null, { what: 'the provider after a reload' });
    const row = await rowText(main, 'E2E 模型');
    assert.match(row, /默认/);
    assert.doesNotMatch(row, /设为默认/);
    assert.match(row, /启用/);
    assert.doesNotMatch(await main.evaluate('document.body.textContent'), /sk-e2e-key-9876/);
  });

  test('without the role, "/admin" leads back to the board and the rail entry is gone', async () => {
    await adminCommand('revoke');
    await main.evaluate(`location.hash = '#/'`);
    await reload(main);
    await waitFor(async () => (await signedInUser(main))?.role !== 'ADMIN', { what: 'the role gone in the app' });
    await main.evaluate(`location.hash = '#/admin'`);
    await main.waitUntil(`location.hash === '#/'`, { what: 'the way back to the board' });
    assert.equal(await main.evaluate(`!!document.querySelector(${js(RAIL_ENTRY)})`), false);
  });
});
