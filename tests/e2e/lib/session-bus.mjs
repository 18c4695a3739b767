// A private D-Bus session bus. Without one, the first D-Bus client in the app autolaunches a
// daemon that detaches from our process group and outlives the test. It activates nothing but
// what a test names: a service the machine has installed (a keyring, a notification daemon)
// would otherwise start on first use, outside the test's control and with the runner's HOME.
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { startGroup, stopGroup } from './processes.mjs';
import { withTimeout } from './wait.mjs';

async function firstLine(stream) {
  for await (const line of createInterface({ input: stream })) return line;
  throw new Error('dbus-daemon ended before printing its address');
}

const config = (address, serviceDir) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>${address}</listen>${serviceDir ? `\n  <servicedir>${serviceDir}</servicedir>` : ''}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

// `services` (bus name → command line) are the only ones it starts on first use, with `env`.
export async function startSessionBus(dir, { services = {}, env = process.env } = {}) {
  let serviceDir;
  if (Object.keys(services).length) {
    serviceDir = path.join(dir, 'bus-services');
    await mkdir(serviceDir, { recursive: true });
    for (const [name, command] of Object.entries(services)) {
      await writeFile(path.join(serviceDir, `${name}.service`), `[D-BUS Service]\nName=${name}\nExec=${command}\n`);
    }
  }
  const configFile = path.join(dir, 'session-bus.conf');
  await writeFile(configFile, config(`unix:path=${path.join(dir, 'session-bus')}`, serviceDir));
  const bus = startGroup(
    'dbus-daemon',
    [
      `--config-file=${configFile}`,
      '--nofork',
      '--nopidfile',
      '--print-address=1',
    ],
    { stdio: ['ignore', 'pipe', 'ignore'], env },
  );
  try {
    const address = await withTimeout(firstLine(bus.child.stdout), { what: 'dbus-daemon to print its address' });
    return { address, stop: () => stopGroup(bus) };
  } catch (error) {
    await stopGroup(bus);
    throw error;
  }
}
