import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { electron, platform } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { isStickyPage, isTaskModalPage, routeOf } from './lib/routes.mjs';
import { sleep, waitFor } from './lib/wait.mjs';
import { holdKeyGrab, lockState } from './lib/x11-probe.mjs';
import { activeWindow, findWindows, xdotool } from './lib/x11.mjs';

const desktop = useDesktop('global-shortcuts');
const MAIN_TITLE = '^Zorvik Corvane$';
const EVENTS = ['task:create', 'sticky:create'];

const press = (...combos) => xdotool(desktop.display, 'key', '--delay', '50', ...combos);
const mainWindows = () => findWindows(desktop.display, MAIN_TITLE);

async function waitMainShown(visible, why) {
  await waitFor(async () => (await mainWindows()).length === (visible ? 1 : 0), {
    what: `the main window to be ${visible ? 'shown' : 'hidden'} ${why}`,
  });
}

async function waitMainFocused(why) {
  await waitFor(
    async () => {
      const [main] = await mainWindows();
      return main !== undefined && (await activeWindow(desktop.display)) === main;
    },
    { what: `the main window to be the active window ${why}` },
  );
}

// Counts of the recorded events once `expected` of `name` have arrived.
async function waitForEvents(page, name, expected) {
  return waitFor(async () => (await page.events(name)).length >= expected && page.events(name), {
    what: `${expected} "${name}" event(s) in ${page.target.url}`,
  });
}

describe('a shortcut already held by another application', { timeout: 120_000 }, () => {
  let grab;
  let app;
  before(
    async () => {
      grab = await holdKeyGrab(desktop.display, 'ctrl+shift+t');
      app = await desktop.launch();
      await app.mainPage();
      await app.waitForLog('setup END');
    },
    { timeout: 60_000 },
  );
  after(async () => {
    await app?.stop();
    await grab?.release();
  });

  test('is reported on standard error by name, and the other shortcuts still work', async () => {
    const output = await app.output();
    assert.match(output, /^\[shortcut\] toggle register failed \(non-fatal\): .+$/m);
    assert.doesNotMatch(output, /\[shortcut\] (new_task|new_sticky) register failed/);
    assert.doesNotMatch(output, /plugin init failed/);
    // The failure texts, not a data path in another line that happens to hold the word.
    const inLog = await app.countLog(/register failed|plugin init failed/);
    assert.equal(inLog, 0, 'shortcut failures go to standard error, not the native log');

    const main = await app.mainPage();
    await main.recordEvents(EVENTS);
    await press('ctrl+shift+t');
    await waitFor(() => grab.presses === 1, { what: 'the other application to receive Control+Shift+T' });
    await press('ctrl+n');
    assert.equal((await waitForEvents(main, 'task:create', 1)).length, 1);
    assert.equal((await mainWindows()).length, 1, 'Control+Shift+T did not reach the app: the main window stays');
  });
});

describe('global shortcuts', { timeout: 300_000 }, () => {
  let app;
  let main;
  desktop.launchBefore(async (launched) => {
    ({ app, main } = launched);
    await main.recordEvents(EVENTS);
    await waitMainShown(true, 'after start-up');
    // Counts every show and hide of the main window as the page sees it.
    await main.evaluate(`(() => {
      window.__e2eVisibility = [];
      document.addEventListener('visibilitychange', () => window.__e2eVisibility.push(document.visibilityState));
      return true;
    })()`);
  });

  const hideMain = async () => {
    await main.evaluate(platform('window.hide'));
    await waitMainShown(false, 'after window.hide');
  };
  const visibilityChanges = () => main.evaluate('window.__e2eVisibility.slice()');
  const eventCounts = async () =>
    Object.fromEntries(await Promise.all(EVENTS.map(async (name) => [name, (await main.events(name)).length])));

  test('none fails to register on a free display', async () => {
    assert.doesNotMatch(await app.output(), /\[shortcut\]/);
  });

  const closeTaskModal = async () => {
    await main.evaluate(electron('closeTaskModalWindow'));
    await app.waitForNoPage(isTaskModalPage, { what: 'the task modal window to close' });
  };

  test('Control+N brings the hidden main window back, the page hears "task:create" and opens the task editor', async () => {
    await hideMain();
    const before = await eventCounts();
    await press('ctrl+n');
    await waitMainShown(true, 'after Control+N');
    const heard = await waitForEvents(main, 'task:create', before['task:create'] + 1);
    assert.equal(heard.at(-1), null, 'the payload is null');
    assert.equal((await main.events('sticky:create')).length, before['sticky:create']);

    const modal = await app.attach(isTaskModalPage, { what: 'the task editor opened by "task:create"' });
    assert.equal(routeOf(modal.target.url).params.get('mode'), 'create');
    await waitFor(async () => (await findWindows(desktop.display, '^Corvane - ')).length === 1, {
      what: 'the task editor window to be on screen',
    });
    await closeTaskModal();
  });

  test('Control+Shift+T hides the visible main window, then shows and focuses it again', async () => {
    await waitMainShown(true, 'before the toggle');
    const before = await eventCounts();
    await press('ctrl+shift+t');
    await waitMainShown(false, 'after the first Control+Shift+T');
    await main.waitUntil(`document.visibilityState === 'hidden'`, { what: 'the page to be hidden' });
    await press('ctrl+shift+t');
    await waitMainShown(true, 'after the second Control+Shift+T');
    await waitMainFocused('after the second Control+Shift+T');
    assert.deepEqual(await eventCounts(), before, 'toggling broadcasts nothing');
  });

  test('holding Control+Shift+T acts once, on the press', async () => {
    await waitMainShown(true, 'before the hold');
    const seen = (await visibilityChanges()).length;
    await xdotool(desktop.display, 'keydown', 'ctrl+shift+t');
    try {
      await waitMainShown(false, 'while Control+Shift+T is held');
      await sleep(1_500); // long enough for the server's key repeat to start
    } finally {
      await xdotool(desktop.display, 'keyup', 't', 'shift', 'ctrl');
    }
    await sleep(500);
    assert.deepEqual((await visibilityChanges()).slice(seen), ['hidden'], 'one hide, no show on repeat or release');
    assert.equal((await mainWindows()).length, 0);
    await press('ctrl+shift+t');
    await waitMainShown(true, 'after pressing Control+Shift+T again');
  });

  test('Control+Shift+N with no task selected shows the main window and broadcasts "sticky:create" only', async () => {
    await hideMain();
    const before = await eventCounts();
    await press('ctrl+shift+n');
    await waitMainShown(true, 'after Control+Shift+N');
    await waitMainFocused('after Control+Shift+N');
    const heard = await waitForEvents(main, 'sticky:create', before['sticky:create'] + 1);
    assert.equal(heard.at(-1), null);
    assert.equal((await main.events('task:create')).length, before['task:create']);
    await sleep(1_000);
    assert.deepEqual((await app.pages()).filter(isStickyPage()), [], 'no sticky window opened');
  });

  // Each combination is followed by Control+N: once that one's event has arrived, the X server
  // has delivered the earlier key too, so "nothing happened" needs no guessing at delays.
  test('other modifier sets do nothing', async () => {
    const others = [
      ['super+n', 'Command+N has its counterpart in the Super key; the shortcuts use Control'],
      ['alt+n', 'Alt+N'],
      ['ctrl+alt+n', 'Control+Alt+N'],
      ['ctrl+super+n', 'Control+Super+N'],
      ['shift+n', 'Shift+N'],
      ['n', 'N alone'],
      ['ctrl+alt+shift+t', 'Control+Alt+Shift+T'],
      ['ctrl+t', 'Control+T'],
      ['ctrl+shift+m', 'Control+Shift+M'],
    ];
    for (const [combo, name] of others) {
      await waitMainShown(true, `before ${name}`);
      const before = await eventCounts();
      const changes = (await visibilityChanges()).length;
      await press(combo, 'ctrl+n');
      await waitForEvents(main, 'task:create', before['task:create'] + 1);
      assert.deepEqual(
        await eventCounts(),
        { ...before, 'task:create': before['task:create'] + 1 },
        `${name} (${combo}) broadcast something`,
      );
      assert.equal((await visibilityChanges()).length, changes, `${name} (${combo}) showed or hid the main window`);
    }
    await closeTaskModal();
  });

  test('the shortcuts work with Num Lock and Caps Lock on', async () => {
    const locks = [
      ['Num_Lock', { capsLock: false, numLock: true }],
      ['Caps_Lock', { capsLock: true, numLock: true }],
      ['Num_Lock', { capsLock: true, numLock: false }],
      ['Caps_Lock', { capsLock: false, numLock: false }],
    ];
    for (const [key, state] of locks) {
      await press(key);
      assert.deepEqual(await lockState(desktop.display), state, `after ${key}`);
      if (!state.capsLock && !state.numLock) break; // back to the start; checked above

      const before = await eventCounts();
      await press('ctrl+n');
      await waitForEvents(main, 'task:create', before['task:create'] + 1);
      await press('ctrl+shift+n');
      await waitForEvents(main, 'sticky:create', before['sticky:create'] + 1);
      await press('ctrl+shift+t');
      await waitMainShown(false, `after Control+Shift+T with ${JSON.stringify(state)}`);
      await press('ctrl+shift+t');
      await waitMainShown(true, `after the second Control+Shift+T with ${JSON.stringify(state)}`);
    }
    await closeTaskModal();
  });
});
