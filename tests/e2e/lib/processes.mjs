// Every process the suite starts runs in its own process group, so that stopping it also
// stops what it spawned (QtWebEngineProcess, openbox helpers). Groups still alive when the
// test process ends, however it ends, are killed here.
import { spawn } from 'node:child_process';
import { sleep } from './wait.mjs';

const liveGroups = new Set();

function killGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
    return true;
  } catch {
    return false; // already gone
  }
}

process.on('exit', () => {
  for (const pid of liveGroups) killGroup(pid, 'SIGKILL');
});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    for (const pid of liveGroups) killGroup(pid, 'SIGKILL');
    process.exit(1);
  });
}

export function startGroup(command, args, options = {}) {
  const child = spawn(command, args, { ...options, detached: true });
  const exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => resolve({ code, signal }));
    child.once('error', (error) => resolve({ error }));
  });
  if (child.pid === undefined) throw new Error(`could not start ${command} ${args.join(' ')}`);
  liveGroups.add(child.pid);
  return { child, pid: child.pid, exited, command };
}

export function isRunning(group) {
  return group.child.exitCode === null && group.child.signalCode === null;
}

// SIGTERM to the whole group, SIGKILL after `graceMs`; resolves once the leader has exited.
export async function stopGroup(group, { graceMs = 3_000 } = {}) {
  if (!liveGroups.has(group.pid)) return;
  killGroup(group.pid, 'SIGTERM');
  const stopped = await Promise.race([group.exited.then(() => true), sleep(graceMs).then(() => false)]);
  // Descendants outlive their leader easily (renderers, zygote); always sweep the group.
  killGroup(group.pid, 'SIGKILL');
  if (!stopped) await Promise.race([group.exited, sleep(graceMs)]);
  liveGroups.delete(group.pid);
}

// For a leader that exited on its own: sweep what it left in its group.
export function forgetGroup(group) {
  killGroup(group.pid, 'SIGKILL');
  liveGroups.delete(group.pid);
}
