// A bare X session: a display and a window manager but no D-Bus session bus, as under a plain
// Xvfb. Nothing that needs the bus may hold up what does not.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { platform, STORED_USER } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { freePort } from './lib/ports.mjs';
import { isTaskModalPage, routeOf } from './lib/routes.mjs';
import { waitFor } from './lib/wait.mjs';
import { findWindows, xdotool } from './lib/x11.mjs';

const desktop = useDesktop('bare-session');
const NO_BUS = null; // as under a bare Xvfb: D-Bus autolaunches a bus whose keyring would prompt
const MAIN_TITLE = '^Zorvik Corvane$';
const GUEST_BANNER = '当前为游客模式，数据仅保存在本地';

const mainShown = async () => (await findWindows(desktop.display, MAIN_TITLE)).length === 1;

describe('without a session bus', { timeout: 180_000 }, () => {
  test('Control+N brings the hidden main window back and opens the task editor', async () => {
    const app = await desktop.launch({ busAddress: NO_BUS });
    const main = await app.mainPage();
    await app.waitForLog('setup END');
    await waitFor(mainShown, { what: 'the main window after start-up' });
    await main.evaluate(platform('window.hide'));
    await waitFor(async () => !(await mainShown()), { what: 'the main window to hide' });

    await xdotool(desktop.display, 'key', '--delay', '50', 'ctrl+n');
    await waitFor(mainShown, { what: 'the main window after Control+N' });
    const modal = await app.attach(isTaskModalPage, { what: 'the task editor opened by Control+N' });
    assert.equal(routeOf(modal.target.url).params.get('mode'), 'create');
    await app.stop();
  });

  test('an unreachable service leaves the offline guest in place without waiting for a credential store', async () => {
    const closed = `http://127.0.0.1:${await freePort()}`;
    const app = await desktop.launch({ busAddress: NO_BUS, serviceUrl: closed });
    const main = await app.mainPage();
    // Measured from the loaded page: the store's 15 s wait for a silent keyring would show here.
    await main.waitUntil(
      `(async () => {
        const user = await ${STORED_USER};
        return user?.role === 'GUEST' && user.id === user.deviceId
          && document.body.innerText.includes(${JSON.stringify(GUEST_BANNER)});
      })()`,
      { what: 'the offline guest', timeout: 3_000 },
    );
    await app.waitForLog(
      /^credential store unavailable, keeping tokens in .+ \(readable only by you\): no D-Bus session bus$/,
    );
    await app.stop();
  });
});
