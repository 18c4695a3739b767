// Live events of the reference service, measured from outside as a client sees them.
//
//   node live-events.mjs propagation WRITER_API READER_API
//     200 task writes through one instance, each timed until a stream client of the other instance
//     gets its `tasks` event; p50/p95 against the write's own round trip and the 1 s target.
//   node live-events.mjs memory STREAM_API STREAM_PID IDLE_API IDLE_PID
//     RSS growth of an instance holding 1,000 open, idle streams, per stream, against another
//     instance holding 1,000 idle keep-alive connections (the same run) and the 20 KB target.
import { readFileSync } from 'node:fs';
import http from 'node:http';
import { setTimeout as sleep } from 'node:timers/promises';
import { jsonCall, readEvents } from '../lib/service.mjs';

const [mode, ...args] = process.argv.slice(2);
const keepAlive = new http.Agent({ keepAlive: true, maxSockets: 1 });

const call = (base, method, route, body, token, agent = keepAlive) => jsonCall(base, method, route, { body, token, agent });

async function guest(base, deviceId) {
  return (await call(base, 'POST', '/auth/guest', { deviceId })).accessToken;
}

// Opens GET /events; `onEvent(name, data)` for each event; resolves once `ready` came.
function openStream(base, token, onEvent = () => {}) {
  return new Promise((resolve, reject) => {
    const request = http.get(new URL(base + '/events'), {
      agent: false,
      headers: { Authorization: `Bearer ${token}`, Accept: 'text/event-stream' },
    }, (response) => {
      if (response.statusCode !== 200) {
        reject(new Error(`GET /events answered ${response.statusCode}`));
        response.resume();
        return;
      }
      readEvents(response, ({ name, data }) => {
        if (name === 'ready') resolve(request);
        else if (name) onEvent(name, JSON.parse(data));
      });
    });
    request.on('error', reject);
  });
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function propagation(writer, reader) {
  const token = await guest(writer, 'bench-live');
  const waiting = new Map(); // task id -> resolve
  // The event may come before the write's own answer: its time is kept until the id is known.
  const early = new Map(); // task id -> time heard
  const stream = await openStream(reader, token, (name, data) => {
    if (name !== 'tasks') return;
    for (const id of data.taskIds) {
      const resolve = waiting.get(id);
      if (resolve) resolve(performance.now());
      else early.set(id, performance.now());
    }
  });
  const writes = 200;
  const rtt = [];
  const seen = [];
  for (let i = -10; i < writes; ++i) { // ten to warm up
    const started = performance.now();
    let arrived;
    const heard = new Promise((resolve) => { arrived = resolve; });
    const task = await call(writer, 'POST', '/tasks', { title: `传播 ${i}` }, token);
    const answered = performance.now();
    if (early.has(task.id)) arrived(early.get(task.id));
    else waiting.set(task.id, arrived);
    early.delete(task.id);
    const at = await Promise.race([heard, sleep(10_000).then(() => NaN)]);
    waiting.delete(task.id);
    if (i < 0) continue;
    rtt.push(answered - started);
    seen.push(at - started);
  }
  stream.destroy();
  const lost = seen.filter(Number.isNaN).length;
  const heardAt = seen.filter((ms) => !Number.isNaN(ms));
  const p50 = percentile(heardAt, 50);
  const p95 = percentile(heardAt, 95);
  const base = percentile(rtt, 50);
  console.log(`\nlive events across two PostgreSQL instances (${writes} writes, one run)`);
  console.log(`${'measure'.padEnd(44)}${'p50 ms'.padStart(10)}${'p95 ms'.padStart(10)}${'× write'.padStart(10)}`);
  console.log(`${'POST /tasks round trip (baseline)'.padEnd(44)}${base.toFixed(1).padStart(10)}${percentile(rtt, 95).toFixed(1).padStart(10)}${'1.00'.padStart(10)}`);
  console.log(`${'write → event at the other instance'.padEnd(44)}${p50.toFixed(1).padStart(10)}${p95.toFixed(1).padStart(10)}${(p50 / base).toFixed(2).padStart(10)}`);
  console.log(`target: p95 <= 1000 ms: ${p95 <= 1000 && lost === 0 ? 'met' : 'MISSED'} (${p95.toFixed(1)} ms, ${lost} events never arrived)`);
}

function rssKb(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]);
}

// Opens `count` connections that each get one answer and then stay open, doing nothing.
async function idleKeepAlive(base, count) {
  const sockets = [];
  for (let i = 0; i < count; ++i) {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    await call(base, 'GET', '/health', undefined, undefined, agent);
    sockets.push(agent);
  }
  return sockets;
}

async function memory(streamBase, streamPid, idleBase, idlePid) {
  const count = 1000;
  const token = await guest(streamBase, 'bench-memory');
  // Warm-up: the first streams and requests size the allocator's arenas.
  for (const request of await Promise.all(Array.from({ length: 20 }, () => openStream(streamBase, token)))) {
    request.destroy();
  }
  (await idleKeepAlive(idleBase, 20)).forEach((agent) => agent.destroy());
  await sleep(500);

  const streamBefore = rssKb(streamPid);
  const streams = [];
  for (let i = 0; i < count; i += 50) {
    streams.push(...await Promise.all(Array.from({ length: 50 }, () => openStream(streamBase, token))));
  }
  await sleep(1000);
  const perStream = (rssKb(streamPid) - streamBefore) / count;

  const idleBefore = rssKb(idlePid);
  const idle = await idleKeepAlive(idleBase, count);
  await sleep(1000);
  const perIdle = (rssKb(idlePid) - idleBefore) / count;

  streams.forEach((request) => request.destroy());
  idle.forEach((agent) => agent.destroy());
  console.log(`\nmemory of idle connections (${count} each, RSS growth of the service, one run)`);
  console.log(`${'connection'.padEnd(44)}${'KB each'.padStart(10)}${'× keep-alive'.padStart(14)}`);
  console.log(`${'idle keep-alive HTTP connection (baseline)'.padEnd(44)}${perIdle.toFixed(2).padStart(10)}${'1.00'.padStart(14)}`);
  console.log(`${'idle event stream'.padEnd(44)}${perStream.toFixed(2).padStart(10)}${(perStream / perIdle).toFixed(2).padStart(14)}`);
  console.log(`target: <= 20 KB per idle stream: ${perStream <= 20 ? 'met' : 'MISSED'} (${perStream.toFixed(2)} KB)`);
}

if (mode === 'propagation') await propagation(...args);
else if (mode === 'memory') await memory(...args);
else {
  console.error('usage: live-events.mjs propagation WRITER READER | memory STREAM PID IDLE PID');
  process.exit(2);
}
process.exit(0);
