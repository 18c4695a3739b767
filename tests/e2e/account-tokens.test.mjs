import assert from 'node:assert/strict';
import { mkdir, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { invoke, js } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { startKeyring } from './lib/keyring.mjs';
import { startSessionBus } from './lib/session-bus.mjs';
import { openSticky } from './lib/sticky.mjs';
import { waitFor } from './lib/wait.mjs';

const desktop = useDesktop('account-tokens');

const GUEST_BANNER = '当前为游客模式，数据仅保存在本地';
const TOKEN_KEYS = { access: 'corvane_access_token', refresh: 'corvane_refresh_token' };
const NO_STORE_WARNING = /^credential store unavailable, keeping tokens in memory for this run: /;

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
    `(() => {
      const user = JSON.parse(localStorage.getItem('corvane-auth-web') ?? 'null')?.state?.user;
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
  const user = await page.evaluate(`JSON.parse(localStorage.getItem('corvane-auth-web')).state.user`);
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

async function assertNoTokenAnywhere(app, page, tokens) {
  const values = await everyLocalStorageValue(page);
  for (const token of [tokens.access, tokens.refresh]) assert.ok(!values.includes(token), 'a token in localStorage');
  const { graceful } = await app.quit();
  assert.ok(graceful, 'closing every window ends the app');
  // HOME and the XDG directories: the web profile, its caches, the native log, settings.
  assert.deepEqual(await filesHolding(app.dirs.root, [tokens.access, tokens.refresh]), []);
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

  test('without a credential store the tokens live in memory, shared by the windows, for one run', async () => {
    const app = await desktop.launch(); // the file's bus runs no Secret Service
    const main = await app.mainPage();
    const guest = await serviceGuest(main);
    await app.waitForLog(NO_STORE_WARNING);
    const sticky = await openSticky(app, main, 'token-probe');
    assert.deepEqual(await storedTokens(sticky), { access: guest.access, refresh: guest.refresh });
    await assertNoTokenAnywhere(app, main, guest);

    const again = await desktop.launch({ dirs: app.dirs });
    const next = await serviceGuest(await again.mainPage());
    assert.equal(next.userId, guest.userId, 'one guest per device');
    assert.notEqual(next.refresh, guest.refresh, 'the last run’s tokens are gone');
    await again.quit();
  });
});
