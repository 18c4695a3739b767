// The reference service, when it has been built; the app only needs its URL.
import { createWriteStream, existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { SERVICE_BIN } from './paths.mjs';
import { freePort } from './ports.mjs';
import { startGroup, stopGroup } from './processes.mjs';
import { withTimeout } from './wait.mjs';

async function listeningAddress(lines, output) {
  for await (const line of lines) {
    output.write(`${line}\n`);
    const match = line.match(/corvane-service listening on (\S+):(\d+)/);
    if (match) return `http://${match[1]}:${match[2]}`;
  }
  throw new Error('corvane-service ended before it was listening');
}

// Returns {url, stop}. Without a built service the URL names a closed loopback port, so the
// app still gets an explicit, recognisable service URL and never reaches anything else.
// `listen` keeps an earlier instance's address, so that a restart is where the app expects it;
// `args` are further flags, e.g. the WeChat stand-in for a test that signs in with it.
export async function startService({ dataDir, outputFile, listen = '127.0.0.1:0', args = [] }) {
  if (!existsSync(SERVICE_BIN)) {
    return { url: `http://127.0.0.1:${await freePort()}`, started: false, stop: async () => {} };
  }
  const output = createWriteStream(outputFile, { flags: 'a' });
  const group = startGroup(SERVICE_BIN, ['--listen', listen, '--data-dir', dataDir, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  group.child.stderr.pipe(output, { end: false });
  const lines = createInterface({ input: group.child.stdout });
  try {
    const url = await withTimeout(listeningAddress(lines, output), { what: 'corvane-service to listen' });
    lines.on('line', (line) => output.write(`${line}\n`));
    return {
      url,
      started: true,
      async stop() {
        await stopGroup(group);
        output.end();
      },
    };
  } catch (error) {
    await stopGroup(group);
    output.end();
    throw error;
  }
}
