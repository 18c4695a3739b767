import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { useDesktop } from './lib/desktop.mjs';
import { isMainPage } from './lib/routes.mjs';
import { sleep } from './lib/wait.mjs';

const desktop = useDesktop('navigation');

// The bridge is injected into the app's windows; a window that could leave the app's origin
// would hand it to whatever page it went to, or at least lose the app's page.
describe('the main window stays on the app', { timeout: 120_000 }, () => {
  let app;
  let main;
  let pagesBefore;
  before(
    async () => {
      app = await desktop.launch();
      main = await app.mainPage();
      pagesBefore = (await app.pages()).length;
      await main.evaluate('window.__e2eMarker = "still here"');
    },
    { timeout: 60_000 },
  );

  const attempts = [
    `window.open('file:///etc/hostname')`,
    `window.open('corvane://elsewhere/index.html')`,
    `location.href = 'file:///etc/hostname'`,
    `location.href = 'corvane://elsewhere/index.html'`,
  ];
  for (const attempt of attempts) {
    test(`${attempt} is refused`, async () => {
      await main.fire(attempt);
      await sleep(1_000); // a navigation or a new window takes less
      const pages = await app.pages();
      assert.equal(pages.length, pagesBefore, `no window opened: ${pages.map((p) => p.url).join(', ')}`);
      const mainTarget = pages.find((p) => p.id === main.target.id);
      assert.ok(mainTarget && isMainPage(mainTarget), `the main window is still on the app, not on ${mainTarget?.url}`);
      assert.equal(await main.evaluate('window.__e2eMarker'), 'still here', 'the document was not replaced');
    });
  }

  // The engine commits about:blank without asking the page first, so the shell cannot refuse
  // it; it takes the window straight back to its app page instead.
  test(`location.assign('about:blank') returns to the app page`, async () => {
    await main.fire(`location.assign('about:blank')`);
    await app.waitForPage((t) => t.id === main.target.id && isMainPage(t), {
      what: 'the main window back on the app page',
      timeout: 10_000,
    });
    const back = await app.attach((t) => t.id === main.target.id && isMainPage(t), { what: 'main window again' });
    assert.equal(await back.evaluate(`window.__CORVANE_NATIVE__.label`), 'main');
    assert.equal((await app.pages()).length, pagesBefore, 'no window opened');
  });
});
