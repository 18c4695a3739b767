import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { platform } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { routeOf } from './lib/routes.mjs';
import { waitFor, withTimeout } from './lib/wait.mjs';
import { findWindows, watchManagedWindows, windowGeometry } from './lib/x11.mjs';

const MAIN_TITLE = '^Zorvik Corvane$';
const desktop = useDesktop('startup');

// Wall-clock moments of the log's "setup START" line, of the first window the window
// manager took on (event-driven, so a brief flash counts too) and of the visible main window.
async function watchStartup() {
  const managed = watchManagedWindows(desktop.display);
  try {
    const app = await desktop.launch();
    const polled = (probe) => async () => {
      app.assertRunning('its main window showed');
      return (await probe()) && Date.now();
    };
    const [setupStart, mainVisible] = await Promise.all([
      waitFor(
        polled(async () => (await app.countLog('setup START')) > 0),
        {
          what: '"setup START" in the native log',
          timeout: 30_000,
          interval: 10,
        },
      ),
      waitFor(
        polled(async () => (await findWindows(desktop.display, MAIN_TITLE)).length > 0),
        {
          what: 'a visible window titled "Zorvik Corvane"',
          timeout: 30_000,
          interval: 20,
        },
      ),
    ]);
    const firstWindow = await withTimeout(managed.firstClientAt, { what: 'openbox to list a window' });
    return { app, seen: { setupStart, firstWindow, mainVisible } };
  } finally {
    await managed.stop();
  }
}

describe('start-up', { timeout: 120_000 }, () => {
  let app;
  let seen;
  before(
    async () => {
      ({ app, seen } = await watchStartup());
      await app.waitForLog('setup END');
    },
    { timeout: 60_000 },
  );

  test('the setup hook logs START first and END after the tray and shortcut steps', async () => {
    const lines = await app.logLines();
    assert.deepEqual(
      lines.filter((line) => line.malformed),
      [],
      'every line is "[seconds] [LEVEL] message"',
    );

    const messages = lines.map((line) => line.message);
    const start = messages.indexOf('setup START');
    const end = messages.indexOf('setup END');
    assert.equal(start, 0, 'a fresh data directory starts its log with "setup START"');
    assert.ok(end > start, '"setup END" follows "setup START"');
    assert.equal(messages.filter((m) => m === 'setup START').length, 1);
    assert.equal(messages.filter((m) => m === 'setup END').length, 1);
    assert.deepEqual([lines[start].level, lines[end].level], ['INFO', 'INFO']);
    for (const line of lines.slice(start + 1, end)) {
      assert.match(line.message, /tray|shortcut/i, 'only the tray and shortcut steps log inside setup');
    }
    assert.ok(!messages.includes('main window not found in setup'));

    const spawnedSeconds = Math.floor(app.spawnedAt / 1000);
    for (const line of lines) {
      assert.ok(
        line.seconds >= spawnedSeconds - 1 && line.seconds <= Math.ceil(Date.now() / 1000) + 1,
        `"${line.raw}" carries the current epoch seconds`,
      );
    }
  });

  test('the main window first appears about half a second after setup starts', (t) => {
    const appeared = Math.min(seen.firstWindow, seen.mainVisible) - seen.setupStart;
    t.diagnostic(
      `after "setup START": first window managed ${seen.firstWindow - seen.setupStart} ms, main visible ${seen.mainVisible - seen.setupStart} ms`,
    );
    assert.ok(appeared >= 300, `a window was on screen ${appeared} ms after "setup START", before the reveal`);
    assert.ok(appeared <= 5_000, `the main window took ${appeared} ms after "setup START" to appear`);
  });

  test('the main window loads the root route with the native bridge in place', async () => {
    const main = await app.mainPage();
    const route = routeOf(main.target.url);
    assert.ok(['', '#', '#/'].includes(new URL(main.target.url).hash), `main URL ${main.target.url} has no sub-route`);
    assert.equal(route.route, '/');
    const page = await main.evaluate(`({
      label: __CORVANE_NATIVE__.label,
      serviceUrl: __CORVANE_NATIVE__.serviceUrl,
      version: __CORVANE_NATIVE__.version,
      frozen: Object.isFrozen(__CORVANE_NATIVE__),
      path: location.pathname,
      lang: document.documentElement.lang,
      title: document.title,
    })`);
    assert.deepEqual(page, {
      label: 'main',
      serviceUrl: desktop.service.url,
      version: '0.2.0',
      frozen: true,
      path: '/index.html',
      lang: 'zh-CN',
      title: 'Zorvik Corvane',
    });
  });

  test('the main window has its title bar, title and configured size', async () => {
    const main = await app.mainPage();
    assert.equal(await main.evaluate(platform('window.title')), 'Zorvik Corvane');
    assert.equal(await main.evaluate(platform('window.isDecorated')), true, 'setup turns decorations on');
    assert.equal(await main.evaluate(platform('window.isAlwaysOnTop')), false);
    assert.equal(await main.evaluate(platform('window.isVisible')), true);
    assert.deepEqual(await main.evaluate(platform('window.innerSize')), { width: 1024, height: 700 });

    const [windowId, ...others] = await findWindows(desktop.display, MAIN_TITLE);
    assert.deepEqual(others, [], 'exactly one visible main window');
    const geometry = await windowGeometry(desktop.display, windowId);
    assert.deepEqual([geometry.width, geometry.height], [1024, 700]);
  });

  test('the main window renders its page', async () => {
    const main = await app.mainPage();
    const text = await main.evaluate('document.body.innerText.trim()');
    assert.notEqual(text, '', 'the main page shows some text');
    await main.screenshot(desktop.artifact('main-window.png'));
  });
});
