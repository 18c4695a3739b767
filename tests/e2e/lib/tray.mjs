// A system-tray host on the display: trayer, which embeds tray icons over XEmbed the way
// classic panels do. The app's icon is then an X window inside trayer's panel.
import { execFile } from 'node:child_process';
import { after, before } from 'node:test';
import { promisify } from 'node:util';
import { startGroup, stopGroup } from './processes.mjs';
import { retrying, waitFor } from './wait.mjs';
import { findWindows, xdotool } from './x11.mjs';

const run = promisify(execFile);

export async function startTrayHost(display) {
  const group = startGroup('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request'], {
    env: { ...process.env, DISPLAY: display },
    stdio: 'ignore',
  });
  try {
    await waitFor(async () => (await findWindows(display, '^panel$', { onlyVisible: false })).length > 0, {
      what: 'trayer to show its panel',
    });
  } catch (error) {
    await stopGroup(group);
    throw error;
  }
  return { stop: () => stopGroup(group) };
}

// A tray host for the suite; declare it before launching the app, which looks for a tray once.
export function useTrayHost(desktop) {
  let host;
  before(
    async () => {
      host = await startTrayHost(desktop.display);
    },
    { timeout: 60_000 },
  );
  after(() => host?.stop());
}

// Qt names the embedded icon window after the application (its desktop file name) and gives
// it the app's window class; xdotool's search does not reach it inside trayer, xwininfo does.
async function iconCandidates(display) {
  const { stdout } = await run('xwininfo', ['-root', '-tree'], {
    env: { ...process.env, DISPLAY: display },
    timeout: 5_000,
  });
  return [...stdout.matchAll(/^\s*(0x[0-9a-f]+) "com\.corvane\.app": \("corvane" "com\.corvane\.app"\)/gm)].map(
    (match) => Number.parseInt(match[1], 16),
  );
}

async function windowInfo(display, windowId) {
  const { stdout } = await run('xwininfo', ['-id', String(windowId)], {
    env: { ...process.env, DISPLAY: display },
    timeout: 5_000,
  });
  const field = (name) => Number(stdout.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1]);
  return {
    viewable: /Map State:\s+IsViewable/.test(stdout),
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
  };
}

export function waitForTrayIcon(display, { timeout = 15_000 } = {}) {
  return waitFor(
    async () => {
      for (const candidate of await iconCandidates(display)) {
        const info = await windowInfo(display, candidate);
        if (info.viewable && info.width > 1) return candidate;
      }
      return null;
    },
    { what: 'the tray icon embedded in trayer', timeout },
  );
}

// A real pointer click (XTEST) in the middle of the icon window, in absolute coordinates:
// xdotool's window-relative moves go wrong for a window nested inside another client's window.
export async function clickTrayIcon(display, icon, button = 1) {
  const { x, y, width, height } = await windowInfo(display, icon);
  await xdotool(display, 'mousemove', String(x + Math.floor(width / 2)), String(y + Math.floor(height / 2)));
  await xdotool(display, 'click', String(button));
}

// Right-clicks the icon until the app's menu is open: on a loaded machine a synthetic click
// now and then goes missing, and a menu that never opened says nothing about the app.
export function openTrayMenu(display, icon, { attempts = 3 } = {}) {
  return retrying(
    () => clickTrayIcon(display, icon, 3),
    () =>
      waitFor(
        async () => {
          const menus = await openMenus(display);
          return menus.length > 0 && menus;
        },
        { what: 'the tray menu to open', timeout: 5_000 },
      ),
    { attempts },
  );
}

// The app's open popup menus: override-redirect windows of its window class that are
// transient for another window (the tray icon, also override-redirect, is not) and are not
// tooltips. Qt leaves WM_NAME empty on them, so a search by name does not find them.
export async function openMenus(display) {
  const env = { ...process.env, DISPLAY: display };
  let ids;
  try {
    ids = (await xdotool(display, 'search', '--onlyvisible', '--classname', '^corvane$')).split('\n').map(Number);
  } catch (error) {
    if (error.code === 1) return [];
    throw error;
  }
  const menus = [];
  for (const id of ids) {
    try {
      const info = await run('xwininfo', ['-id', String(id)], { env, timeout: 5_000 });
      if (!/Override Redirect State:\s+yes/.test(info.stdout)) continue;
      const props = await run('xprop', ['-id', String(id), '_NET_WM_WINDOW_TYPE', 'WM_TRANSIENT_FOR'], {
        env,
        timeout: 5_000,
      });
      if (props.stdout.includes('WM_TRANSIENT_FOR(WINDOW)') && !props.stdout.includes('TOOLTIP')) menus.push(id);
    } catch {
      // gone between the search and the look: not open any more
    }
  }
  return menus;
}
