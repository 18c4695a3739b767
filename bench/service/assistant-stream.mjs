// The assistant's streamed answer through the reference service, measured from outside against
// a fake OpenAI-compatible provider run in this process.
//
//   node assistant-stream.mjs API DATA_DIR SERVICE_BIN
//     1. Time to the first piece: POST /ai/parse/stream through the service against a request
//        straight to the provider (p50 of 15 each, alternating, the same run); target: at most
//        50 ms more than the provider's own.
//     2. 16 calls at once to a provider that takes 1 s against one call alone; target: about one
//        call's time (at most 1.5×), not rounds.
//   The service's mail outbox in DATA_DIR gives the sign-in codes; SERVICE_BIN makes the
//   administrator who configures the provider.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import { jsonCall } from '../lib/service.mjs';

const [api, dataDir, bin] = process.argv.slice(2);

// --- the fake provider: answers after `firstPieceDelay`, then three pieces 10 ms apart ---
let firstPieceDelay = 200;
const pieces = ['{"title":"季度汇报"', ',"importance":"high"', ',"tags":[]}'];
const chunk = (content) =>
  `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content }, finish_reason: null }] })}\n\n`;
const provider = http.createServer((request, response) => {
  request.resume();
  request.on('end', async () => {
    response.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    response.flushHeaders();
    await sleep(firstPieceDelay);
    for (const piece of pieces) {
      response.write(chunk(piece));
      await sleep(10);
    }
    response.end('data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]}\n\ndata: [DONE]\n\n');
  });
});
await new Promise((resolve) => provider.listen(0, '127.0.0.1', resolve));
const providerBase = `http://127.0.0.1:${provider.address().port}/v1`;

// --- the service's API ---
const call = (method, route, body, token) => jsonCall(api, method, route, { body, token });

// The code of the newest message to `email` in the outbox.
function lastCode(email) {
  const outbox = path.join(dataDir, 'outbox');
  const names = readdirSync(outbox).filter((name) => name.endsWith('.eml')).sort().reverse();
  for (const name of names) {
    const text = readFileSync(path.join(outbox, name), 'utf8');
    if (text.includes(`To: ${email}`)) return text.match(/\b\d{6}\b/)[0];
  }
  throw new Error(`no code for ${email}`);
}

async function signIn(email) {
  await call('POST', '/auth/email/send-code', { email });
  const signedIn = await call('POST', '/auth/email/login', { email, code: lastCode(email), deviceId: `bench-${email}` });
  return signedIn.accessToken;
}

// Time from the request until `isPiece(text so far)` first holds, and until the answer ended.
function timed(url, headers, body, isPiece) {
  const started = performance.now();
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method: 'POST', agent: false, headers }, (response) => {
      let text = '';
      let first;
      response.setEncoding('utf8');
      response.on('data', (part) => {
        text += part;
        if (first === undefined && isPiece(text)) first = performance.now() - started;
      });
      response.on('end', () => {
        if (response.statusCode !== 200 || first === undefined) {
          reject(new Error(`${url} answered ${response.statusCode} without a piece: ${text.slice(0, 200)}`));
        } else {
          resolve({ first, total: performance.now() - started });
        }
      });
    });
    request.on('error', reject);
    request.end(body);
  });
}

function throughService(token) {
  const body = JSON.stringify({ userInput: '明天下午3点开季度汇报会' });
  return timed(new URL(api + '/ai/parse/stream'), {
    'Content-Type': 'application/json',
    'Content-Length': Buffer.byteLength(body),
    Accept: 'text/event-stream',
    Authorization: `Bearer ${token}`,
  }, body, (text) => text.includes('data: {"content"'));
}

function straightToProvider() {
  const body = JSON.stringify({ model: 'bench-model', stream: true, messages: [{ role: 'user', content: '开会' }] });
  return timed(new URL(providerBase + '/chat/completions'), {
    'Content-Type': 'application/json',
    'Content-Length': Buffer.byteLength(body),
    Authorization: 'Bearer sk-bench-0000',
  }, body, (text) => text.includes('"delta":{"content"'));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// --- set-up: an administrator makes the fake the default provider ---
const adminEmail = 'bench-admin@example.com';
const admin = await signIn(adminEmail);
// The role counts from the account's next request on.
execFileSync(bin, ['admin', 'grant', adminEmail, '--data-dir', dataDir], { stdio: 'ignore' });
const added = await call('POST', '/admin/ai/providers', {
  name: 'bench', provider: 'openai', baseUrl: providerBase, apiKey: 'sk-bench-0000', model: 'bench-model',
}, admin);
await call('POST', `/admin/ai/providers/${added.id}/default`, undefined, admin);
// Each account may make 20 assistant calls a minute.
const [first, second, third] = [
  await signIn('bench-first@example.com'),
  await signIn('bench-second@example.com'),
  await signIn('bench-third@example.com'),
];

// --- 1. time to the first piece ---
firstPieceDelay = 200;
await throughService(first); // warm-up: the service's first connection to the provider
const direct = [];
const relayed = [];
for (let i = 0; i < 14; i++) {
  direct.push((await straightToProvider()).first);
  relayed.push((await throughService(first)).first);
}
const directFirst = median(direct);
const relayedFirst = median(relayed);

// --- 2. slow calls at once ---
firstPieceDelay = 1000;
const alone = (await throughService(second)).total;
const startedAll = performance.now();
await Promise.all(Array.from({ length: 16 }, (_, i) => throughService(i % 2 === 0 ? second : third)));
const together = performance.now() - startedAll;

provider.close();
console.log('\nassistant stream through the service, against a fake provider (one run)');
console.log(`${'measure'.padEnd(44)}${'ms'.padStart(10)}${'ratio'.padStart(10)}`);
console.log(`${'first piece, straight from the provider (p50)'.padEnd(44)}${directFirst.toFixed(1).padStart(10)}${'1.00'.padStart(10)}`);
console.log(`${'first piece, through the service (p50)'.padEnd(44)}${relayedFirst.toFixed(1).padStart(10)}${(relayedFirst / directFirst).toFixed(2).padStart(10)}`);
console.log(`${'one call, provider 1 s (baseline)'.padEnd(44)}${alone.toFixed(1).padStart(10)}${'1.00'.padStart(10)}`);
console.log(`${'16 calls at once'.padEnd(44)}${together.toFixed(1).padStart(10)}${(together / alone).toFixed(2).padStart(10)}`);
console.log(`targets: first piece through the service at most 50 ms after the provider's own (here +${(relayedFirst - directFirst).toFixed(1)} ms);`);
console.log('         16 slow calls at once <= 1.5 x one call');
