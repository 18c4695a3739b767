// A StatusNotifier tray host on a test's private session bus (native/status-notifier-host.py,
// on the system's python3 with python3-dbus and python3-gi). With its watcher on the bus, Qt
// exports the tray icon and its menu over D-Bus instead of embedding an X window.
import path from 'node:path';
import { createInterface } from 'node:readline';
import { E2E_DIR } from './paths.mjs';
import { startGroup, stopGroup } from './processes.mjs';
import { waitFor, withTimeout } from './wait.mjs';

const SCRIPT = path.join(E2E_DIR, 'lib/native/status-notifier-host.py');

export async function startStatusNotifierHost(busAddress) {
  const group = startGroup('/usr/bin/python3', [SCRIPT], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const registered = [];
  const waiting = [];
  let readyResolve;
  const ready = new Promise((resolve) => {
    readyResolve = resolve;
  });
  createInterface({ input: group.child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if (message.event === 'ready') readyResolve();
    else if (message.event === 'registered') registered.push(message);
    else waiting.shift()?.(message);
  });
  try {
    await withTimeout(ready, { what: 'the StatusNotifier host to own its watcher name' });
  } catch (error) {
    await stopGroup(group);
    throw error;
  }
  // One reply line per command, in order.
  const command = (line) =>
    withTimeout(
      new Promise((resolve, reject) => {
        waiting.push((reply) => (reply.event === 'error' ? reject(new Error(reply.message)) : resolve(reply)));
        group.child.stdin.write(`${line}\n`);
      }),
      { what: `the StatusNotifier host to answer "${line}"` },
    );
  return {
    registered,
    waitForItem: () => waitFor(() => registered.length > 0, { what: 'a tray item to register with the watcher' }),
    describe: () => command('describe'),
    activate: (kind = 'activate') => command(kind),
    click: (label) => command(`click ${label}`),
    stop: () => stopGroup(group),
  };
}
