// Which window a page target is, from its URL: the app serves every window from one origin
// and tells them apart by the hash route.
export const APP_ORIGIN = 'corvane://app';

export function routeOf(url) {
  if (!url.startsWith(`${APP_ORIGIN}/`)) return null;
  const hash = new URL(url).hash.replace(/^#/, '');
  const queryAt = hash.indexOf('?');
  const route = (queryAt < 0 ? hash : hash.slice(0, queryAt)) || '/';
  const rawQuery = queryAt < 0 ? '' : hash.slice(queryAt + 1);
  return { route, rawQuery, params: new URLSearchParams(rawQuery) };
}

const onRoute = (target, route) => routeOf(target.url)?.route === route;

export const isMainPage = (target) => onRoute(target, '/');
export const isTaskModalPage = (target) => onRoute(target, '/task-modal');
export const isStickyPage = (taskId) => (target) =>
  onRoute(target, '/sticky') && (taskId === undefined || routeOf(target.url).params.get('taskId') === taskId);
