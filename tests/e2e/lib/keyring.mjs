// A Secret Service (gnome-keyring) on a test's private session bus, with a fresh login
// keyring that is created and unlocked at start, so no prompt ever appears.
import { execFile } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { startGroup, stopGroup } from './processes.mjs';
import { startSessionBus } from './session-bus.mjs';
import { waitFor } from './wait.mjs';

const run = promisify(execFile);

async function nameHasOwner(busAddress, name) {
  const { stdout } = await run(
    'dbus-send',
    ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/', 'org.freedesktop.DBus.NameHasOwner', `string:${name}`],
    { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress }, timeout: 5_000 },
  );
  return /boolean true/.test(stdout);
}

export async function startKeyring({ busAddress, dir }) {
  const home = path.join(dir, 'home');
  const data = path.join(dir, 'data');
  const runtime = path.join(dir, 'runtime');
  for (const d of [home, data, runtime]) await mkdir(d, { recursive: true, mode: 0o700 });
  const daemon = startGroup('gnome-keyring-daemon', ['--foreground', '--components=secrets', '--unlock'], {
    stdio: ['pipe', 'ignore', 'ignore'],
    env: {
      ...process.env,
      DBUS_SESSION_BUS_ADDRESS: busAddress,
      HOME: home,
      XDG_DATA_HOME: data,
      XDG_RUNTIME_DIR: runtime,
    },
  });
  // --unlock reads the new login keyring's password from standard input.
  daemon.child.stdin.end('corvane-e2e');
  try {
    await waitFor(() => nameHasOwner(busAddress, 'org.freedesktop.secrets'), {
      what: 'gnome-keyring-daemon to own org.freedesktop.secrets',
    });
  } catch (error) {
    await stopGroup(daemon);
    throw error;
  }
  return { keyringsDir: path.join(data, 'keyrings'), stop: () => stopGroup(daemon) };
}

// The session bus of a window-manager session on a machine with gnome-keyring installed but never
// set up: the Secret Service starts on first use, without a login keyring and without a display
// to ask for one on, so it answers every read ("nothing stored") and refuses every write.
export async function startBusWithUnsetKeyring(dir) {
  const home = path.join(dir, 'home');
  const data = path.join(dir, 'data');
  const runtime = path.join(dir, 'runtime');
  for (const d of [home, data, runtime]) await mkdir(d, { recursive: true, mode: 0o700 });
  const { stdout } = await run('sh', ['-c', 'command -v gnome-keyring-daemon']);
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: data, XDG_RUNTIME_DIR: runtime };
  delete env.DISPLAY;
  return startSessionBus(dir, {
    services: { 'org.freedesktop.secrets': `${stdout.trim()} --start --foreground --components=secrets` },
    env,
  });
}
