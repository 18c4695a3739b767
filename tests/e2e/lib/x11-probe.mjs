// A second X client (native/x11-probe.c, compiled with the system's cc and libX11 on first
// use): reads the keyboard's lock state and holds global key grabs, as another application would.
import { execFile } from 'node:child_process';
import { rmSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { E2E_DIR } from './paths.mjs';
import { startGroup, stopGroup } from './processes.mjs';
import { withTimeout } from './wait.mjs';

const run = promisify(execFile);
const SOURCE = path.join(E2E_DIR, 'lib/native/x11-probe.c');
let built;

function probeBinary() {
  built ??= (async () => {
    const dir = path.join(os.tmpdir(), `corvane-e2e-probe-${process.pid}`);
    await mkdir(dir, { recursive: true });
    process.once('exit', () => rmSync(dir, { recursive: true, force: true }));
    const binary = path.join(dir, 'x11-probe');
    await run('cc', ['-O1', '-o', binary, SOURCE, '-lX11'], { timeout: 60_000 });
    return binary;
  })();
  return built;
}

const LOCK_MASK = 1 << 1; // X11 LockMask: Caps Lock
const MOD2_MASK = 1 << 4; // Num Lock on the default keymap

export async function lockState(display) {
  const { stdout } = await run(await probeBinary(), ['modifiers'], {
    env: { ...process.env, DISPLAY: display },
    timeout: 5_000,
  });
  const mask = Number(stdout.trim());
  return { capsLock: Boolean(mask & LOCK_MASK), numLock: Boolean(mask & MOD2_MASK) };
}

// Holds a global grab of `combo` ("ctrl+shift+t") until `release()`; counts the presses it gets.
export async function holdKeyGrab(display, combo) {
  const group = startGroup(await probeBinary(), ['grab', combo], {
    env: { ...process.env, DISPLAY: display },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: group.child.stdout });
  const grab = { presses: 0, release: () => stopGroup(group) };
  const first = new Promise((resolve, reject) => {
    lines.on('line', (line) => {
      if (line === 'pressed') grab.presses += 1;
      else resolve(line);
    });
    lines.on('close', () => reject(new Error(`x11-probe grab ${combo} ended without a word`)));
  });
  try {
    const answer = await withTimeout(first, { what: `x11-probe to grab ${combo}` });
    if (answer !== 'grabbed') throw new Error(`x11-probe could not grab ${combo}: ${answer}`);
    return grab;
  } catch (error) {
    await stopGroup(group);
    throw error;
  }
}
