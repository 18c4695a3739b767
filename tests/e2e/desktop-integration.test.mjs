import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { readFile, realpath, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { electron, platform } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { CORVANE_BIN } from './lib/paths.mjs';
import { isTaskModalPage } from './lib/routes.mjs';
import { openSticky } from './lib/sticky.mjs';
import { waitFor } from './lib/wait.mjs';

const desktop = useDesktop('desktop-integration');
const AUTH_LINK = 'com.corvane.app://auth?code=abc&state=s';
const DEEP_LINK_EVENT = 'deep-link:urls';

describe('deep links handed over by a second launch', { timeout: 240_000 }, () => {
  let app;
  let windows; // [name, page]
  before(
    async () => {
      app = await desktop.launch();
      const main = await app.mainPage();
      const sticky = await openSticky(app, main, 'deep-link-note');
      await main.evaluate(electron('createTaskModalWindow', 'create'));
      const modal = await app.attach(isTaskModalPage, { what: 'task modal window' });
      windows = [
        ['main', main],
        ['sticky', sticky],
        ['task modal', modal],
      ];
      for (const [, page] of windows) await page.recordEvents([DEEP_LINK_EVENT]);
    },
    { timeout: 60_000 },
  );

  // The second instance runs on the same HOME and XDG directories, as the desktop would start it.
  async function launchAgain(args) {
    const second = await desktop.launch({ dirs: app.dirs, args });
    return { exit: await second.waitForExit(), output: await second.output() };
  }

  async function waitEverywhere(count) {
    for (const [name, page] of windows) {
      await waitFor(async () => (await page.events(DEEP_LINK_EVENT)).length >= count, {
        what: `${count} "${DEEP_LINK_EVENT}" event(s) in the ${name} window`,
      });
    }
  }

  const targetsNow = async () => (await app.pages()).map((target) => target.id).sort();

  test('the auth link reaches every window and the second launch exits with status 0', async () => {
    const targets = await targetsNow();
    const { exit } = await launchAgain([AUTH_LINK]);
    assert.deepEqual(exit, { code: 0, signal: null });
    await waitEverywhere(1);
    for (const [name, page] of windows) {
      assert.deepEqual(await page.events(DEEP_LINK_EVENT), [[AUTH_LINK]], `the ${name} window heard the link once`);
      assert.deepEqual(await page.evaluate(platform('deepLink.getCurrent')), [AUTH_LINK], `current links in ${name}`);
    }
    assert.ok(app.isRunning(), 'the first instance keeps running');
    assert.deepEqual(await targetsNow(), targets, 'no window was added by the second launch');
  });

  test('links of other schemes are dropped; the app’s links among them arrive in their order', async () => {
    const kept = ['com.corvane.app://task/42', 'com.corvane.app://auth?code=%E4%BB%BB&state='];
    const { exit } = await launchAgain([
      'https://example.com/com.corvane.app://auth',
      kept[0],
      'com.corvane.app.evil://auth?code=x',
      'xcom.corvane.app://auth',
      'mailto:someone@example.com',
      kept[1],
      'file:///etc/passwd',
    ]);
    assert.equal(exit.code, 0);
    await waitEverywhere(2);
    for (const [name, page] of windows) {
      assert.deepEqual((await page.events(DEEP_LINK_EVENT)).at(-1), kept, `the ${name} window heard only the app's links`);
      assert.deepEqual(await page.evaluate(platform('deepLink.getCurrent')), kept);
    }
  });

  test('a second launch with only foreign links delivers nothing and still exits with status 0', async () => {
    const heard = await windows[0][1].events(DEEP_LINK_EVENT);
    for (const args of [['https://example.com/'], []]) {
      const { exit } = await launchAgain(args);
      assert.deepEqual(exit, { code: 0, signal: null }, `second launch with ${JSON.stringify(args)}`);
    }
    // A marker link afterwards: once it has arrived, anything the earlier launches sent would have too.
    const marker = 'com.corvane.app://marker';
    await launchAgain([marker]);
    await waitEverywhere(heard.length + 1);
    for (const [name, page] of windows) {
      assert.deepEqual((await page.events(DEEP_LINK_EVENT)).slice(heard.length), [[marker]], `${name} window`);
    }
  });
});

describe('the first launch with a link', { timeout: 120_000 }, () => {
  let app;
  before(async () => {
    app = await desktop.launch({ args: [AUTH_LINK, 'https://example.com/'] });
  });
  after(() => app?.stop());

  test('keeps it as the current link for the web UI to read', async () => {
    const main = await app.mainPage();
    assert.deepEqual(await main.evaluate(platform('deepLink.getCurrent')), [AUTH_LINK]);
  });
});

describe('scheme handler registration', { timeout: 120_000 }, () => {
  let app;
  let dirs;
  const mimeApps = () => path.join(dirs.configHome, 'mimeapps.list');
  before(
    async () => {
      dirs = await desktop.newDirs();
      // The user's own associations must survive the registration.
      await writeFile(
        mimeApps(),
        '[Default Applications]\ntext/html=browser.desktop\n\n[Added Associations]\nimage/png=viewer.desktop;\n',
      );
      app = await desktop.launch({ dirs });
      await app.mainPage();
    },
    { timeout: 60_000 },
  );
  after(() => app?.stop());

  test('a desktop entry handles x-scheme-handler/com.corvane.app with this executable', async () => {
    const entryPath = path.join(dirs.dataHome, 'applications', 'com.corvane.app.desktop');
    const entry = await waitFor(() => readFile(entryPath, 'utf8'), { what: entryPath });
    const lines = entry.split('\n');
    assert.equal(lines[0], '[Desktop Entry]');
    for (const line of ['Type=Application', 'MimeType=x-scheme-handler/com.corvane.app;']) {
      assert.ok(lines.includes(line), `${line} in\n${entry}`);
    }
    assert.ok(lines.includes(`Exec=${await realpath(CORVANE_BIN)} %u`), `Exec line with %u in\n${entry}`);
  });

  test('mimeapps.list names it as the default handler and keeps the other associations', async () => {
    const list = await waitFor(
      async () => {
        const text = await readFile(mimeApps(), 'utf8');
        return text.includes('x-scheme-handler/com.corvane.app=') && text;
      },
      { what: 'the scheme handler in mimeapps.list' },
    );
    const sections = Object.fromEntries(
      list
        .split(/^(?=\[)/m)
        .map((block) => block.trim().split('\n'))
        .map(([header, ...entries]) => [header, entries.filter(Boolean)]),
    );
    assert.deepEqual(sections['[Default Applications]'].sort(), [
      'text/html=browser.desktop',
      'x-scheme-handler/com.corvane.app=com.corvane.app.desktop',
    ]);
    assert.deepEqual(sections['[Added Associations]'], ['image/png=viewer.desktop;']);
  });
});

describe('autostart', { timeout: 120_000 }, () => {
  let app;
  let main;
  let entryPath;
  before(
    async () => {
      app = await desktop.launch();
      main = await app.mainPage();
      entryPath = path.join(app.dirs.configHome, 'autostart', 'com.corvane.app.desktop');
    },
    { timeout: 60_000 },
  );
  after(() => app?.stop());

  test('is off until the web UI turns it on', async () => {
    assert.equal(await main.evaluate(platform('autostart.isEnabled')), false);
    assert.equal(existsSync(entryPath), false, `${entryPath} exists after start-up`);
  });

  test('enable writes an XDG autostart entry that starts this executable with --hidden; disable removes it', async () => {
    const steps = [
      ['autostart.enable', true],
      ['autostart.enable', true], // again: still one entry, no error
      ['autostart.disable', false],
      ['autostart.disable', false], // nothing left to remove: no error
      ['autostart.enable', true],
      ['autostart.disable', false],
    ];
    for (const [operation, enabled] of steps) {
      assert.equal(await main.evaluate(platform(operation)), null, `${operation} resolves`);
      assert.equal(await main.evaluate(platform('autostart.isEnabled')), enabled, `isEnabled after ${operation}`);
      assert.equal(existsSync(entryPath), enabled, `${entryPath} after ${operation}`);
      if (!enabled) continue;
      const lines = (await readFile(entryPath, 'utf8')).split('\n');
      assert.equal(lines[0], '[Desktop Entry]');
      assert.ok(lines.includes('Type=Application'));
      assert.deepEqual(
        lines.filter((line) => line.startsWith('Exec=')),
        [`Exec=${await realpath(CORVANE_BIN)} --hidden`],
      );
    }
  });

  test('the autostart folder is created when it is missing', async () => {
    assert.equal(existsSync(path.dirname(entryPath)), true, 'left from the previous test');
    const fresh = await desktop.launch();
    try {
      const page = await fresh.mainPage();
      const folder = path.join(fresh.dirs.configHome, 'autostart');
      assert.equal(existsSync(folder), false);
      await page.evaluate(platform('autostart.enable'));
      assert.equal(existsSync(path.join(folder, 'com.corvane.app.desktop')), true);
      await page.evaluate(platform('autostart.disable'));
    } finally {
      await fresh.stop();
    }
  });
});
