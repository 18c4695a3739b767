// Sticky windows as the tests drive them: opened through the page's bridge, found by route.
import { electron, invoke, js } from './bridge.mjs';
import { isStickyPage, routeOf } from './routes.mjs';

export const STICKY_TITLE = '^Corvane Sticky$';

export async function openSticky(app, from, taskId, { via = 'electronAPI', args = {} } = {}) {
  const call =
    via === 'electronAPI'
      ? electron('createStickyWindow', taskId)
      : invoke('create_sticky_window', { taskId, ...args });
  const result = await from.evaluate(call);
  if (result !== null) throw new Error(`create_sticky_window resolved ${js(result)} instead of null`);
  return app.attach(isStickyPage(taskId), { what: `sticky window of ${js(taskId)}` });
}

// Closes every open sticky window through the native command and waits until all are gone.
export async function closeAllStickies(app, from) {
  const stickies = (await app.pages()).filter(isStickyPage());
  for (const target of stickies) {
    await from.evaluate(invoke('close_sticky_window', { taskId: routeOf(target.url).params.get('taskId') }));
  }
  await app.waitForNoPage(isStickyPage(), { what: 'every sticky window to close' });
}
