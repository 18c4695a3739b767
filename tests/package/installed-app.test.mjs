// The installed package: the app started the way the desktop starts it (its entry's Exec line)
// and a com.corvane.app link opened by xdg-open reaching it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { before, describe, test } from 'node:test';
import { appEnvironment } from '../e2e/lib/app.mjs';
import { platform } from '../e2e/lib/bridge.mjs';
import { useDesktop } from '../e2e/lib/desktop.mjs';
import { waitFor } from '../e2e/lib/wait.mjs';

const ENTRY = '/usr/share/applications/com.corvane.app.desktop';
const LINK = 'com.corvane.app://auth?code=installed&state=pkg';
const desktop = useDesktop('installed-app');

function run(command, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (output += chunk));
    child.on('error', reject);
    child.on('exit', (code) => resolve({ code, output }));
  });
}

describe('the installed package', { timeout: 120_000 }, () => {
  let app;
  let main;
  before(async () => {
    const entry = await readFile(ENTRY, 'utf8');
    const [program] = /^Exec=(.*)$/m.exec(entry)[1].split(' ');
    const { output } = await run('sh', ['-c', `command -v ${program}`], process.env);
    app = await desktop.launch({ binary: output.trim() });
    main = await app.mainPage();
    await main.recordEvents(['deep-link:urls']);
  });

  test('starts from its desktop entry and shows the main window', async () => {
    assert.equal(await main.evaluate('__CORVANE_NATIVE__.label'), 'main');
    assert.equal(await main.evaluate('__CORVANE_NATIVE__.version'), '0.2.0');
  });

  test('a link opened with xdg-open reaches the running app', async () => {
    const env = {
      ...appEnvironment({ display: app.display, dirs: app.dirs, port: 0, serviceUrl: desktop.service.url }),
      XDG_DATA_DIRS: '/usr/local/share:/usr/share',
    };
    const opened = await run('xdg-open', [LINK], env);
    assert.equal(opened.code, 0, opened.output);
    await waitFor(async () => (await main.events('deep-link:urls')).length > 0, { what: 'the link in the main window' });
    assert.deepEqual(await main.events('deep-link:urls'), [[LINK]]);
    assert.deepEqual(await main.evaluate(platform('deepLink.getCurrent')), [LINK]);
  });
});
