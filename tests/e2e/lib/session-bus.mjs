// A private D-Bus session bus. Without one, the first D-Bus client in the app autolaunches a
// daemon that detaches from our process group and outlives the test.
import path from 'node:path';
import { createInterface } from 'node:readline';
import { startGroup, stopGroup } from './processes.mjs';
import { withTimeout } from './wait.mjs';

async function firstLine(stream) {
  for await (const line of createInterface({ input: stream })) return line;
  throw new Error('dbus-daemon ended before printing its address');
}

export async function startSessionBus(dir) {
  const bus = startGroup(
    'dbus-daemon',
    [
      '--session',
      '--nofork',
      '--nopidfile',
      '--print-address=1',
      `--address=unix:path=${path.join(dir, 'session-bus')}`,
    ],
    { stdio: ['ignore', 'pipe', 'ignore'] },
  );
  try {
    const address = await withTimeout(firstLine(bus.child.stdout), { what: 'dbus-daemon to print its address' });
    return { address, stop: () => stopGroup(bus) };
  } catch (error) {
    await stopGroup(bus);
    throw error;
  }
}
