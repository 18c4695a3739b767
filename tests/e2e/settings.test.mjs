import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { useDesktop } from './lib/desktop.mjs';
import { click, clickText, typeInto } from './lib/input.mjs';
import { appAccessToken, serviceCall } from './lib/service-api.mjs';
import { sendCodeWhenAllowed, signInElsewhere, signInWithEmail } from './lib/sign-in.mjs';
import { waitFor } from './lib/wait.mjs';

const desktop = useDesktop('settings');
const EMAIL = 'settings@example.com';
const ACCOUNT_AVATAR = `.settings-account .settings-avatar img`;

// A 4000 × 3000 picture made in the page and handed to the hidden file chooser, as a chosen file is.
const CHOOSE_BIG_IMAGE = `(async () => {
  const canvas = document.createElement('canvas');
  canvas.width = 4000;
  canvas.height = 3000;
  const context = canvas.getContext('2d');
  const gradient = context.createLinearGradient(0, 0, 4000, 3000);
  gradient.addColorStop(0, '#f97316');
  gradient.addColorStop(1, '#3b82f6');
  context.fillStyle = gradient;
  context.fillRect(0, 0, 4000, 3000);
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  const file = new File([blob], 'big.png', { type: 'image/png' });
  const transfer = new DataTransfer();
  transfer.items.add(file);
  const input = document.querySelector('input[type="file"][aria-label="头像图片"]');
  input.files = transfer.files;
  input.dispatchEvent(new Event('change', { bubbles: true }));
  return file.size;
})()`;

const avatarImage = (page) =>
  page.evaluate(`(() => {
    const img = document.querySelector(${JSON.stringify(ACCOUNT_AVATAR)});
    return img && img.complete && img.naturalWidth ? { src: img.src, width: img.naturalWidth, height: img.naturalHeight } : null;
  })()`);

describe('the settings page', { timeout: 300_000 }, () => {
  let app;
  let main;
  desktop.launchBefore(
    async (launched) => {
      ({ app, main } = launched);
      await signInWithEmail(desktop, main, EMAIL);
      await main.evaluate(`location.hash = '#/settings', true`);
      await main.waitUntil(`document.querySelector('.settings__title')?.textContent === '设置'`, { what: 'the settings page' });
    },
    { timeout: 90_000 },
  );

  test('a 4000 × 3000 image becomes a 200 × 150 JPEG avatar that is still shown after a reload', async () => {
    await main.screenshot(desktop.artifact('settings-light.png'));
    await clickText(main, '编辑资料', '.settings-account');
    const size = await main.evaluate(CHOOSE_BIG_IMAGE, { timeout: 30_000 });
    assert.ok(size < 5 * 1024 * 1024, `the test picture (${size} bytes) stays under the 5 MiB limit`);
    await main.waitUntil(`document.querySelector('.settings-profile__preview img')?.src.startsWith('data:image/jpeg')`, {
      what: 'the compressed preview',
      timeout: 20_000,
    });
    await main.screenshot(desktop.artifact('settings-edit.png'));
    // What the app hands to the service: recorded on its way out.
    await main.evaluate(`(() => {
      const inner = window.fetch;
      window.fetch = async (input, init) => {
        if (String(input).includes('/users/me/avatar') && init && init.body instanceof FormData) {
          const file = init.body.get('avatar');
          const bitmap = await createImageBitmap(file);
          window.__e2eUpload = { name: file.name, type: file.type, width: bitmap.width, height: bitmap.height };
        }
        return inner(input, init);
      };
      return true;
    })()`);
    await clickText(main, '保存', '.settings-profile');
    await main.waitUntil(`!!document.querySelector('.settings-account')`, { what: 'the display form after saving' });
    const saved = await waitFor(() => avatarImage(main), { what: 'the uploaded avatar in the account section' });
    assert.match(saved.src, /\/uploads\//);
    assert.deepEqual(await main.evaluate(`window.__e2eUpload ?? null`), { name: 'avatar.jpg', type: 'image/jpeg', width: 200, height: 150 });
    // The reference service re-encodes what it receives; the picture keeps its 4:3 shape.
    assert.equal(saved.width * 3, saved.height * 4);

    await main.evaluate(`location.reload(), true`);
    await main.waitUntil(`document.querySelector('.settings__title')?.textContent === '设置'`, { what: 'the settings page after the reload' });
    const reloaded = await waitFor(() => avatarImage(main), { what: 'the avatar after the reload' });
    assert.equal(reloaded.src, saved.src);
    assert.deepEqual([reloaded.width, reloaded.height], [saved.width, saved.height]);

    const me = await serviceCall(desktop.service.url, 'GET', '/users/me', { token: await appAccessToken(main) });
    assert.match(me.avatar, /\/uploads\//);
    const response = await fetch(new URL(me.avatar, desktop.service.url));
    const bytes = new Uint8Array(await response.arrayBuffer());
    assert.deepEqual([bytes[0], bytes[1]], [0xff, 0xd8], 'the stored avatar is a JPEG');
  });

  test('"注销其他设备" ends another device\'s session on the service', async () => {
    const other = await signInElsewhere(desktop, EMAIL, 'e2e-other-device');
    await serviceCall(desktop.service.url, 'GET', '/users/me', { token: other.accessToken });
    // The device list is loaded when the page opens.
    await main.evaluate(`location.hash = '#/', true`);
    await main.evaluate(`location.hash = '#/settings', true`);
    await main.waitUntil(`document.querySelectorAll('.settings-device').length === 2`, { what: 'two devices', timeout: 15_000 });
    assert.equal(await main.evaluate(`document.querySelectorAll('.settings-device--current').length`), 1);
    // Named so a person can tell the devices apart: the product, the system, the host.
    const name = await main.evaluate(`document.querySelector('.settings-device--current .settings-device__name')?.textContent`);
    assert.match(name, /^Zorvik Corvane · .+ · .+/, name);
    await main.evaluate(`document.querySelector('.settings-devices').scrollIntoView(), true`);
    await main.screenshot(desktop.artifact('settings-devices.png'));
    await clickText(main, '注销其他设备', '.settings-card');
    await main.waitUntil(`document.querySelectorAll('.settings-device').length === 1`, { what: 'only this device left' });
    assert.equal(await main.evaluate(`[...document.querySelectorAll('.settings-devices button')].length`), 0, 'no "下线" for the current device');

    const { sessions } = await serviceCall(desktop.service.url, 'GET', '/auth/sessions', { token: await appAccessToken(main) });
    assert.equal(sessions.length, 1);
    await assert.rejects(
      serviceCall(desktop.service.url, 'POST', '/auth/refresh', { body: { refreshToken: other.refreshToken } }),
      'the other device can no longer refresh',
    );
  });

  test('setting a first password keeps the user signed in, and the dialog closes by itself', async () => {
    const DIALOG = '[role="dialog"]';
    await main.evaluate(`location.hash = '#/settings', true`);
    await clickText(main, '设置密码', '.settings-card');
    await main.waitUntil(`document.querySelector('${DIALOG}')?.textContent.includes('设置登录密码')`, { what: 'the password dialog' });
    // The code the dialog's "发送验证码" would send, once the service allows another.
    const code = await sendCodeWhenAllowed(desktop, EMAIL);
    await typeInto(main, `${DIALOG} input[placeholder="6 位验证码"]`, code);
    await typeInto(main, `${DIALOG} input[aria-label="新密码（至少 6 位）"]`, 'kept-signed-in-1');
    await typeInto(main, `${DIALOG} input[aria-label="确认新密码"]`, 'kept-signed-in-1');
    await clickText(main, '保存', DIALOG);
    await main.waitUntil(`document.body.textContent.includes('密码设置成功')`, { what: '"密码设置成功"' });
    await main.waitUntil(`!document.querySelector('${DIALOG}')`, { what: 'the dialog to close by itself', timeout: 5_000 });
    const me = await serviceCall(desktop.service.url, 'GET', '/users/me', { token: await appAccessToken(main) });
    assert.equal(me.hasPassword, true);
    await main.waitUntil(`document.body.textContent.includes('修改密码')`, { what: 'the page to offer 修改密码' });
    // A reload still finds the same account.
    await main.evaluate(`location.reload(), true`);
    await main.waitUntil(`document.querySelector('.settings__title')?.textContent === '设置' && document.body.textContent.includes(${JSON.stringify(EMAIL)})`, {
      what: 'the settings page of the same account after a reload',
      timeout: 20_000,
    });
  });

  test('the energy profile chosen on the page is stored as the assistant preferences', async () => {
    await clickText(main, '夜型人高能 2 段', '.settings-presets');
    await main.waitUntil(`document.querySelectorAll('.settings-slot').length === 4`, { what: 'the four slots of 夜型人' });
    await clickText(main, '保存设置', '.settings-card');
    await main.waitUntil(`!!document.querySelector('.settings-saved')`, { what: '"✓ 已保存"' });
    const stored = await serviceCall(desktop.service.url, 'GET', '/ai/preferences', { token: await appAccessToken(main) });
    assert.equal(stored.success, true);
    assert.equal(stored.data.chronotype, 'night_owl');
    assert.deepEqual(stored.data.energySlots.map((slot) => `${slot.level} ${slot.start}-${slot.end}`), [
      'L4 10:00-12:00', 'L4 20:00-23:00', 'L3 14:00-18:00', 'L2 09:00-10:00',
    ]);
    // Read back when the page opens again.
    await main.evaluate(`location.hash = '#/', true`);
    await main.evaluate(`location.hash = '#/settings', true`);
    await main.waitUntil(`document.querySelector('.settings-preset--active')?.textContent.startsWith('夜型人')`, {
      what: '夜型人 chosen after reopening the page',
    });
  });

  test('leaving a duration field clamps it and the pomodoro page follows', async () => {
    await main.evaluate(`document.querySelector('.layout__content').scrollTo(0, 0), true`);
    const focus = 'input[type="number"]';
    await click(main, focus);
    await main.evaluate(`(() => {
      const input = document.querySelector('${focus}');
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      setter.call(input, '500');
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.blur();
      return true;
    })()`);
    await main.waitUntil(`document.querySelector('${focus}').value === '120'`, { what: 'the focus field clamped to 120' });
    await main.evaluate(`location.hash = '#/pomodoro', true`);
    await main.waitUntil(`document.querySelector('.pomodoro__time')?.textContent === '120:00'`, { what: 'a 120-minute focus session' });
  });
});
