// A private X server (Xvfb picks a free display number itself) with openbox on it.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { startGroup, stopGroup } from './processes.mjs';
import { waitFor, withTimeout } from './wait.mjs';

const run = promisify(execFile);
export const SCREEN = { width: 1920, height: 1080 };

async function readDisplayNumber(stream) {
  let text = '';
  for await (const chunk of stream) {
    text += chunk;
    if (text.includes('\n')) return Number.parseInt(text, 10);
  }
  throw new Error('Xvfb closed its display pipe without naming a display');
}

async function windowManagerReady(display) {
  const { stdout } = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], {
    env: { ...process.env, DISPLAY: display },
    timeout: 5_000,
  });
  return /window id #/.test(stdout);
}

export async function startDisplay({ home }) {
  const xvfb = startGroup(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] },
  );
  let openbox;
  try {
    xvfb.child.stdio[3].setEncoding('utf8');
    const number = await withTimeout(readDisplayNumber(xvfb.child.stdio[3]), { what: 'Xvfb to pick a display' });
    const display = `:${number}`;
    openbox = startGroup('openbox', ['--sm-disable'], {
      stdio: 'ignore',
      env: {
        ...process.env,
        DISPLAY: display,
        HOME: home,
        XDG_CONFIG_HOME: `${home}/.config`,
        XDG_CACHE_HOME: `${home}/.cache`,
      },
    });
    await waitFor(() => windowManagerReady(display), { what: `openbox to manage ${display}`, interval: 100 });
    return {
      display,
      async stop() {
        await stopGroup(openbox);
        await stopGroup(xvfb);
      },
    };
  } catch (error) {
    if (openbox) await stopGroup(openbox);
    await stopGroup(xvfb);
    throw error;
  }
}
