// Proportional set size of a process and everything it spawned (the engine's zygote,
// renderers and utility processes), from /proc.
import { readFile, readdir } from 'node:fs/promises';

async function parentOf(pid) {
  try {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
    // The command name sits in parentheses and may hold blanks: fields start after the last ")".
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return undefined; // gone meanwhile
  }
}

export async function processTree(rootPid) {
  const pids = (await readdir('/proc')).filter((name) => /^\d+$/.test(name)).map(Number);
  const children = new Map();
  for (const pid of pids) {
    const parent = await parentOf(pid);
    if (parent === undefined) continue;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(pid);
  }
  const tree = [];
  const pending = [rootPid];
  while (pending.length) {
    const pid = pending.pop();
    tree.push(pid);
    pending.push(...(children.get(pid) ?? []));
  }
  return tree;
}

async function pssKb(pid) {
  try {
    const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(rollup.match(/^Pss:\s+(\d+) kB/m)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

export async function treePssMb(rootPid) {
  const pids = await processTree(rootPid);
  const kb = (await Promise.all(pids.map(pssKb))).reduce((sum, value) => sum + value, 0);
  return { mb: kb / 1024, processes: pids.length };
}
