// Our own org.freedesktop.Notifications on a test's private session bus
// (native/notification-service.py, on the system's python3 with python3-dbus and python3-gi).
import path from 'node:path';
import { createInterface } from 'node:readline';
import { E2E_DIR } from './paths.mjs';
import { startGroup, stopGroup } from './processes.mjs';
import { waitFor, withTimeout } from './wait.mjs';

const SCRIPT = path.join(E2E_DIR, 'lib/native/notification-service.py');

// Returns {calls, waitForCalls(n), stop()}; `reject` makes every Notify fail with that text.
export async function startNotificationService(busAddress, { reject } = {}) {
  const group = startGroup('/usr/bin/python3', [SCRIPT, ...(reject ? ['--reject', reject] : [])], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const calls = [];
  const lines = createInterface({ input: group.child.stdout });
  const ready = new Promise((resolve, reject_) => {
    lines.on('line', (line) => {
      if (line === 'ready') resolve();
      else calls.push({ ...JSON.parse(line), receivedAt: Date.now() });
    });
    lines.on('close', () => reject_(new Error('the notification service ended before owning its name')));
  });
  try {
    await withTimeout(ready, { what: 'the notification service to own org.freedesktop.Notifications' });
  } catch (error) {
    await stopGroup(group);
    throw error;
  }
  return {
    calls,
    waitForCalls: (count) =>
      waitFor(() => calls.length >= count, { what: () => `${count} Notify call(s); got ${JSON.stringify(calls)}` }),
    stop: () => stopGroup(group),
  };
}
