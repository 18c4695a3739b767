import assert from 'node:assert/strict';
import { lstat, mkdir, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { invoke, js, STORED_USER } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { clickText, toasts, typeInto } from './lib/input.mjs';
import { startKeyring } from './lib/keyring.mjs';
import { startSessionBus } from './lib/session-bus.mjs';
import { mailedCode, serviceCall } from './lib/service-api.mjs';
import { openSticky } from './lib/sticky.mjs';
import { sleep, waitFor } from './lib/wait.mjs';

const desktop = useDesktop('account-tokens');

const GUEST_BANNER = '当前为游客模式，数据仅保存在本地';
const TOKEN_KEYS = { access: 'corvane_access_token', refresh: 'corvane_refresh_token' };
const NO_STORE_WARNING = /^credential store unavailable, keeping tokens in (.+) \(readable only by you\): /;
const DIALOG = '[role="dialog"]';

// The tokens as this window's token storage reads them (JSON text in the credential store).
async function storedTokens(page) {
  const read = async (key) => {
    const text = await page.evaluate(invoke('read_secret', { key }));
    return text === null ? null : JSON.parse(text);
  };
  return { access: await read(TOKEN_KEYS.access), refresh: await read(TOKEN_KEYS.refresh) };
}

// Waits for a guest of the service (not the offline stand-in) and returns who it is.
async function serviceGuest(page) {
  await page.waitUntil(`document.body.innerText.includes(${js(GUEST_BANNER)})`, { what: 'the guest banner' });
  await page.waitUntil(
    `(async () => {
      const user = await ${STORED_USER};
      return user?.role === 'GUEST' && user.id !== user.deviceId;
    })()`,
    { what: 'a guest account of the service in the auth store', timeout: 20_000 },
  );
  // After a restart without stored tokens the remembered user shows while the sign-in runs.
  const serviceToken = /^[\w-]{20,}$/;
  const tokens = await waitFor(
    async () => {
      const stored = await storedTokens(page);
      return serviceToken.test(stored.access ?? '') && serviceToken.test(stored.refresh ?? '') && stored;
    },
    { what: 'a token pair from the service in the token storage' },
  );
  const user = await page.evaluate(STORED_USER);
  return { userId: user.id, ...tokens };
}

const everyLocalStorageValue = (page) =>
  page.evaluate(`Object.keys(localStorage).map((key) => key + '=' + localStorage.getItem(key)).join('\\n')`);

// Files under `root` holding a needle as UTF-8 or UTF-16 (the engine's storage uses both).
async function filesHolding(root, needles) {
  const found = [];
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const file = path.join(entry.path, entry.name);
    const bytes = await readFile(file).catch(() => null);
    if (!bytes) continue;
    for (const needle of needles) {
      if (bytes.includes(Buffer.from(needle, 'utf8')) || bytes.includes(Buffer.from(needle, 'utf16le'))) {
        found.push(path.relative(root, file));
      }
    }
  }
  return found;
}

// `tokenFile`: the one file allowed to hold them, when there is no credential store.
async function assertNoTokenAnywhere(app, page, tokens, { tokenFile } = {}) {
  const values = await everyLocalStorageValue(page);
  for (const token of [tokens.access, tokens.refresh]) assert.ok(!values.includes(token), 'a token in localStorage');
  const { graceful } = await app.quit();
  assert.ok(graceful, 'closing every window ends the app');
  // HOME and the XDG directories: the web profile, its caches, the native log, settings.
  const holding = await filesHolding(app.dirs.root, [tokens.access, tokens.refresh]);
  const allowed = tokenFile ? path.relative(app.dirs.root, tokenFile) : undefined;
  assert.deepEqual(
    holding.filter((file) => file !== allowed),
    [],
  );
}

// The token file the log names, checked to be a plain file only its owner can read.
async function privateTokenFile(app) {
  await app.waitForLog(NO_STORE_WARNING);
  const line = (await app.logLines()).find((entry) => NO_STORE_WARNING.test(entry.message ?? ''));
  const file = line.message.match(NO_STORE_WARNING)[1];
  assert.equal(path.dirname(file), path.dirname(app.logPath), 'next to the native log');
  const status = await lstat(file);
  assert.ok(status.isFile(), `${file} is a plain file`);
  assert.equal(status.mode & 0o777, 0o600, `${file} is readable only by its owner`);
  return file;
}

async function signInByEmail(desktopOfTest, page, email) {
  await page.evaluate(`window.dispatchEvent(new CustomEvent('corvane:open-login')), true`);
  await page.waitUntil(`!!document.querySelector(${js(DIALOG)})`, { what: 'the sign-in dialog' });
  await clickText(page, '验证码登录', DIALOG);
  await typeInto(page, `${DIALOG} input[placeholder="邮箱地址"]`, email);
  const sentAt = Date.now() - 1000;
  await clickText(page, '发送验证码', DIALOG);
  const code = await mailedCode(desktopOfTest.serviceDataDir, email, { since: sentAt });
  await typeInto(page, `${DIALOG} input[placeholder="6 位验证码"]`, code);
  await clickText(page, '登录 / 注册', DIALOG);
  return signedInAccount(page, email);
}

async function signedInAccount(page, email) {
  await page.waitUntil(
    `(async () => {
      const user = await ${STORED_USER};
      return user?.role !== 'GUEST' && user?.email === ${js(email)};
    })()`,
    { what: `${email} to be signed in`, timeout: 30_000 },
  );
  return storedTokens(page);
}

describe('account tokens in the desktop app', { timeout: 300_000 }, () => {
  describe('with a credential store', () => {
    let bus;
    let keyring;
    let first;
    let firstGuest;
    before(
      async () => {
        const dir = path.join(desktop.root, 'keyring');
        await mkdir(dir);
        bus = await startSessionBus(dir);
        keyring = await startKeyring({ busAddress: bus.address, dir });
      },
      { timeout: 60_000 },
    );
    after(async () => {
      await keyring?.stop();
      await bus?.stop();
    });

    test('a guest start keeps its tokens out of localStorage and off the disk', async () => {
      first = await desktop.launch({ busAddress: bus.address });
      const main = await first.mainPage();
      firstGuest = await serviceGuest(main);
      assert.equal(await first.countLog(NO_STORE_WARNING), 0, 'the credential store answered');
      await assertNoTokenAnywhere(first, main, firstGuest);
      assert.deepEqual(await filesHolding(keyring.keyringsDir, [firstGuest.refresh]), [], 'the keyring is encrypted');
    });

    test('a restart goes on with the same guest and the stored tokens', async () => {
      assert.ok(firstGuest, 'runs after the guest start, on its data');
      const again = await desktop.launch({ dirs: first.dirs, busAddress: bus.address });
      const main = await again.mainPage();
      const guest = await serviceGuest(main);
      assert.equal(guest.userId, firstGuest.userId);
      assert.equal(guest.refresh, firstGuest.refresh, 'no new guest sign-in: the tokens came from the store');
      await main.waitUntil(`!document.body.innerText.includes('登录已过期')`, { what: 'no expired-session message' });
      await again.quit();
    });
  });

  test('without a credential store the tokens live in a private file, shared by the windows, and survive a restart', async () => {
    const app = await desktop.launch(); // the file's bus runs no Secret Service
    const main = await app.mainPage();
    const guest = await serviceGuest(main);
    const tokenFile = await privateTokenFile(app);
    const sticky = await openSticky(app, main, 'token-probe');
    assert.deepEqual(await storedTokens(sticky), { access: guest.access, refresh: guest.refresh });
    await assertNoTokenAnywhere(app, main, guest, { tokenFile });

    const again = await desktop.launch({ dirs: app.dirs });
    const next = await serviceGuest(await again.mainPage());
    assert.equal(next.userId, guest.userId, 'one guest per device');
    assert.equal(next.refresh, guest.refresh, 'no new guest sign-in: the tokens came from the file');
    await again.quit();
  });

  test('without a credential store an e-mail session survives a restart', async () => {
    const email = 'keeper@example.com';
    const app = await desktop.launch();
    const main = await app.mainPage();
    await serviceGuest(main);
    const tokens = await signInByEmail(desktop, main, email);
    const tokenFile = await privateTokenFile(app);
    assert.ok((await readFile(tokenFile, 'utf8')).includes(tokens.refresh), 'the session is in the file');
    await assertNoTokenAnywhere(app, main, tokens, { tokenFile });

    const again = await desktop.launch({ dirs: app.dirs });
    const page = await again.mainPage();
    assert.deepEqual(await signedInAccount(page, email), tokens, 'still signed in, on the same session');
    await page.waitUntil(`!document.body.innerText.includes('登录已过期')`, { what: 'no expired-session message' });
    await privateTokenFile(again);
    await again.quit();
  });

  test('a session ended elsewhere while the app was closed shows one toast and asks to sign in', async () => {
    const email = 'ended@example.com';
    const app = await desktop.launch();
    const main = await app.mainPage();
    await serviceGuest(main);
    const tokens = await signInByEmail(desktop, main, email);
    await app.quit();
    // Signed out from another device: the session is gone before the next start.
    const { currentSessionId } = await serviceCall(desktop.service.url, 'GET', '/auth/sessions', { token: tokens.access });
    await serviceCall(desktop.service.url, 'DELETE', `/auth/sessions/${currentSessionId}`, { token: tokens.access });

    // The start sends several requests at once; every one of them is refused.
    const again = await desktop.launch({ dirs: app.dirs });
    const page = await again.mainPage();
    await page.waitUntil(`!!document.querySelector(${js(DIALOG)})`, { what: 'the sign-in dialog', timeout: 30_000 });
    await sleep(2_000); // let the other refused requests arrive
    assert.deepEqual(
      (await toasts(page)).filter((text) => text.includes('登录已过期')),
      ['登录已过期，请重新登录'],
    );
    await again.quit();
  });
});
