// An e-mail account stays signed in across restarts, in each kind of desktop session and
// however the app was stopped: same user, no guest sign-in, no new session on the service,
// and the credential store (the keyring or secrets.json) still holding that session's tokens.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { useDesktop } from './lib/desktop.mjs';
import { startBusWithUnsetKeyring, startKeyring } from './lib/keyring.mjs';
import { startSessionBus } from './lib/session-bus.mjs';
import { serviceCall } from './lib/service-api.mjs';
import { signInWithEmail, signedInUser } from './lib/sign-in.mjs';
import { openTrayMenu, useTrayHost, waitForTrayIcon } from './lib/tray.mjs';
import { waitFor } from './lib/wait.mjs';
import { xdotool } from './lib/x11.mjs';

const run = promisify(execFile);
const desktop = useDesktop('account-restart');

const GUEST_BANNER = '当前为游客模式，数据仅保存在本地';
const TOKEN_KEYS = ['corvane_access_token', 'corvane_refresh_token'];
// Downs from the top of the tray menu to "退出": five entries before it, the separator is skipped.
const TRAY_QUIT_POSITION = 6;

const SESSIONS = [
  {
    name: 'a bus with an unlocked gnome-keyring',
    async start(dir) {
      const bus = await startSessionBus(dir);
      const keyring = await startKeyring({ busAddress: bus.address, dir });
      return {
        busAddress: bus.address,
        store: 'keyring',
        stop: async () => {
          await keyring.stop();
          await bus.stop();
        },
      };
    },
  },
  { name: 'a bus without a keyring', start: async () => ({ busAddress: desktop.bus.address, store: 'file' }) },
  {
    // What a window-manager session has when gnome-keyring is installed but was never set up.
    name: 'a bus whose keyring starts on demand but cannot store',
    async start(dir) {
      const bus = await startBusWithUnsetKeyring(dir);
      return { busAddress: bus.address, store: 'file', stop: bus.stop };
    },
  },
  { name: 'no bus at all', start: async () => ({ busAddress: null, store: 'file' }) },
];

const STOPS = [
  {
    name: 'SIGTERM',
    async stop(app) {
      app.signal('SIGTERM');
      assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
    },
  },
  {
    name: '"退出" in the tray',
    async stop(app) {
      const icon = await waitForTrayIcon(desktop.display);
      await openTrayMenu(desktop.display, icon);
      await xdotool(desktop.display, 'key', '--delay', '80', ...Array(TRAY_QUIT_POSITION).fill('Down'), 'Return');
      assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
    },
  },
  {
    name: 'kill -9',
    async stop(app) {
      app.signal('SIGKILL');
      assert.deepEqual(await app.waitForExit(), { code: null, signal: 'SIGKILL' });
    },
  },
];

// The token pair where the app keeps it between runs, read without the app: the keyring
// through libsecret's tool, else secrets.json next to the native log.
async function storedPair(app, session) {
  if (session.store === 'keyring') {
    const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: session.busAddress };
    const lookup = (key) =>
      run('secret-tool', ['lookup', 'user', key], { env, timeout: 10_000 }).then(({ stdout }) => stdout, () => null);
    const [access, refresh] = await Promise.all(TOKEN_KEYS.map(lookup));
    return { access: access && JSON.parse(access), refresh: refresh && JSON.parse(refresh) };
  }
  const file = path.join(path.dirname(app.logPath), 'secrets.json');
  const secrets = JSON.parse(await readFile(file, 'utf8'));
  const [access, refresh] = TOKEN_KEYS.map((key) => (key in secrets ? JSON.parse(secrets[key]) : null));
  return { access, refresh };
}

// The service's own record of what it was asked, from the request lines of its log.
const serviceLog = () => readFile(desktop.artifact('service.log'), 'utf8');
const requestsSince = async (offset) =>
  (await serviceLog())
    .slice(offset)
    .split('\n')
    .filter((line) => /^[A-Z]+ \/api\/v1\//.test(line));

describe('an e-mail account after a restart', { timeout: 600_000 }, () => {
  useTrayHost(desktop);

  for (const kind of SESSIONS) {
    describe(`in ${kind.name}`, () => {
      const email = `restart-${SESSIONS.indexOf(kind)}@example.com`;
      let session;
      let app;
      let account;
      let pair;
      let sessionId;
      let sessionCount;

      before(
        async () => {
          const dir = path.join(desktop.root, `session-${SESSIONS.indexOf(kind)}`);
          await mkdir(dir);
          session = await kind.start(dir);
          app = await desktop.launch({ busAddress: session.busAddress });
          const main = await app.mainPage();
          account = await signInWithEmail(desktop, main, email);
          // Settled: the account's tokens are in the store and the service knows its session.
          pair = await waitFor(
            async () => {
              const stored = await storedPair(app, session).catch(() => null);
              return stored?.access && stored.refresh && stored;
            },
            { what: `the account's tokens in the ${session.store}` },
          );
          const listed = await serviceCall(desktop.service.url, 'GET', '/auth/sessions', { token: pair.access });
          sessionId = listed.currentSessionId;
          sessionCount = listed.sessions.length;
        },
        { timeout: 120_000 },
      );
      after(async () => {
        await app?.stop();
        await session?.stop?.();
      });

      for (const stop of STOPS) {
        test(`stays signed in after ${stop.name}`, async () => {
          assert.ok(pair, 'runs after the sign-in');
          await stop.stop(app);
          await app.detach();
          const logOffset = (await serviceLog()).length;
          app = await desktop.launch({ dirs: app.dirs, busAddress: session.busAddress });
          const main = await app.mainPage();

          // The start is over once the tasks are loaded (a guest start loads its own after signing in).
          await waitFor(async () => (await requestsSince(logOffset)).some((line) => /^GET \/api\/v1\/tasks(\/page)?[ ?]/.test(line)), {
            what: 'the task load after the restart',
            timeout: 30_000,
          });
          await main.waitUntil(`!document.body.innerText.includes(${JSON.stringify(GUEST_BANNER)})`, {
            what: 'no guest banner',
          });
          const shown = await signedInUser(main);
          assert.equal(shown?.id, account.id, 'the account, not a guest, is signed in');
          assert.equal(shown.email, email);

          const requests = await requestsSince(logOffset);
          assert.deepEqual(
            requests.filter((line) => line.startsWith('POST /api/v1/auth/guest') || / 401 /.test(line)),
            [],
            'no guest sign-in, and no request refused: the stored access token was sent',
          );
          const stored = await storedPair(app, session);
          const listed = await serviceCall(desktop.service.url, 'GET', '/auth/sessions', { token: stored.access });
          assert.equal(listed.currentSessionId, sessionId, `the ${session.store} holds the account's session`);
          assert.equal(listed.sessions.length, sessionCount, 'no new session');
          pair = stored;
        });
      }
    });
  }
});
