// The X side of the windows, seen through xdotool: what the window manager and the user see.
import { execFile } from 'node:child_process';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { startGroup, stopGroup } from './processes.mjs';

const run = promisify(execFile);

export async function xdotool(display, ...args) {
  const { stdout } = await run('xdotool', args, { env: { ...process.env, DISPLAY: display }, timeout: 10_000 });
  return stdout.trim();
}

// X window ids whose title matches `pattern` (a regular expression, as xdotool takes it).
export async function findWindows(display, pattern, { onlyVisible = true } = {}) {
  const args = ['search', ...(onlyVisible ? ['--onlyvisible'] : []), '--name', pattern];
  try {
    const out = await xdotool(display, ...args);
    return out ? out.split('\n').map(Number) : [];
  } catch (error) {
    if (error.code === 1) return []; // xdotool's "nothing found"
    throw error;
  }
}

export async function windowGeometry(display, windowId) {
  const out = await xdotool(display, 'getwindowgeometry', '--shell', String(windowId));
  const field = (name) => Number(out.match(new RegExp(`^${name}=(-?\\d+)$`, 'm'))?.[1]);
  return { x: field('X'), y: field('Y'), width: field('WIDTH'), height: field('HEIGHT') };
}

export const moveWindow = (display, windowId, x, y) =>
  xdotool(display, 'windowmove', '--sync', String(windowId), String(x), String(y));

export const resizeWindow = (display, windowId, width, height) =>
  xdotool(display, 'windowsize', '--sync', String(windowId), String(width), String(height));

// Closes a window the way a user does: the window manager's close key (openbox binds Alt+F4),
// which asks the client politely instead of destroying its X window.
export async function closeThroughWindowManager(display, windowId) {
  await xdotool(display, 'windowactivate', '--sync', String(windowId));
  await xdotool(display, 'key', '--clearmodifiers', 'alt+F4');
}

// Watches the window manager's client list as it changes (event-driven, unlike polling):
// resolves `firstClientAt` with the moment any window first got managed, that is mapped.
export function watchManagedWindows(display) {
  const spy = startGroup('xprop', ['-spy', '-root', '_NET_CLIENT_LIST'], {
    env: { ...process.env, DISPLAY: display },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const lines = createInterface({ input: spy.child.stdout });
  const firstClientAt = new Promise((resolve) => {
    lines.on('line', (line) => {
      if (/window id # 0x/.test(line)) resolve(Date.now());
    });
  });
  return { firstClientAt, stop: () => stopGroup(spy) };
}

// The window manager's state atoms of a window, e.g. "_NET_WM_STATE_ABOVE".
export async function windowStates(display, windowId) {
  const { stdout } = await run('xprop', ['-id', String(windowId), '_NET_WM_STATE'], {
    env: { ...process.env, DISPLAY: display },
    timeout: 5_000,
  });
  return stdout.match(/_NET_WM_STATE_[A-Z_]+/g)?.filter((atom) => atom !== '_NET_WM_STATE') ?? [];
}

// The window the window manager reports as active (_NET_ACTIVE_WINDOW), or null.
export async function activeWindow(display) {
  try {
    return Number(await xdotool(display, 'getactivewindow'));
  } catch {
    return null; // no active window
  }
}
