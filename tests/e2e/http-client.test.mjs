import assert from 'node:assert/strict';
import { gzipSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { js } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { serverSentEvents, startHttpServer } from './lib/http-server.mjs';
import { waitFor } from './lib/wait.mjs';

const desktop = useDesktop('http-client');
const SSE_EVENTS = ['one', 'two', 'three'];
const SSE_GAP_MS = 400;

const echo = (request, response, record) => {
  response.writeHead(200, { 'content-type': 'application/json; charset=utf-8', 'x-reply': 'yes' });
  response.end(JSON.stringify({ method: record.method, url: record.url, body: record.body }));
};

// A request that gets its head and one chunk, then waits until the client goes away.
const hang = (request, response) => {
  response.writeHead(200, { 'content-type': 'text/plain' });
  response.write('first chunk');
};

// How a promise in the page settles, with the error's class and name kept.
const settleInPage = (page, expression) =>
  page.evaluate(`Promise.resolve().then(() => (${expression})).then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, type: error?.constructor?.name, name: error?.name, message: String(error?.message ?? error) }))`);

describe('the web UI’s HTTP client', { timeout: 300_000 }, () => {
  let server;
  let outside; // another server on another port: never to be reached
  let app;
  let main;
  before(
    async () => {
      server = await startHttpServer({
        '/echo': echo,
        '/sse': serverSentEvents(SSE_EVENTS, SSE_GAP_MS),
        '/hang': hang,
        '/stall': () => {}, // never answers
        '/status': (request, response) => {
          const code = Number(new URL(request.url, 'http://x').searchParams.get('code'));
          response.writeHead(code, { 'content-type': 'text/plain' });
          response.end(code === 204 || code === 304 ? undefined : `status ${code}`);
        },
        '/bytes': (request, response) => {
          response.writeHead(200, { 'content-type': 'application/octet-stream' });
          response.end(Buffer.from(Array.from({ length: 256 }, (_, i) => i)));
        },
        '/redirect-in': (request, response) => {
          response.writeHead(302, { location: '/echo?hop=1' }).end();
        },
        '/redirect-out': (request, response) => {
          response.writeHead(302, { location: `${outside.url}/stolen` }).end();
        },
        // Compressed only for a client that asks, as the reference service does.
        '/gzip': (request, response) => {
          const body = Buffer.from(JSON.stringify({ code: 200, data: Array(200).fill('压缩的任务列表') }));
          if (!/\bgzip\b/.test(request.headers['accept-encoding'] ?? '')) {
            response.writeHead(200, { 'content-type': 'application/json' }).end(body);
            return;
          }
          const packed = gzipSync(body);
          response.writeHead(200, { 'content-type': 'application/json', 'content-encoding': 'gzip', 'content-length': packed.length });
          response.end(packed);
        },
        '/empty': (request, response) => response.writeHead(200, { 'content-type': 'text/plain' }).end(),
        '/reset': (request, response) => response.destroy(),
        '/break-declared': (request, response) => {
          response.writeHead(200, { 'content-type': 'text/plain', 'content-length': '100' });
          response.write('partial');
          setTimeout(() => response.destroy(), 200);
        },
        '/break': (request, response) => {
          response.writeHead(200, { 'content-type': 'text/plain' });
          response.write('partial');
          setTimeout(() => response.destroy(), 200);
        },
      });
      outside = await startHttpServer({ '*': echo });
      app = await desktop.launch({ serviceUrl: server.url });
      main = await app.mainPage();
    },
    { timeout: 60_000 },
  );
  after(async () => {
    await server?.stop();
    await outside?.stop();
  });

  const nativeFetch = (url, init) =>
    init === undefined ? `__CORVANE_NATIVE__.fetch(${js(url)})` : `__CORVANE_NATIVE__.fetch(${js(url)}, ${init})`;
  const requestsTo = (path) => server.requests.filter((r) => new URL(r.url, 'http://x').pathname === path);

  test('the bridge names the service URL the app was given', async () => {
    assert.equal(await main.evaluate('__CORVANE_NATIVE__.serviceUrl'), server.url);
  });

  test('a Server-Sent Events response reaches the page chunk by chunk, before the body ends', async () => {
    const result = await main.evaluate(
      `(async () => {
        const response = await ${nativeFetch(`${server.url}/sse`)};
        const reader = response.body.getReader();
        const decoder = new TextDecoder();
        const chunks = [];
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          chunks.push({ at: Date.now(), text: decoder.decode(value, { stream: true }) });
        }
        return {
          isResponse: response instanceof Response,
          status: response.status,
          type: response.headers.get('content-type'),
          chunks,
        };
      })()`,
      { timeout: 30_000 },
    );
    const [record] = requestsTo('/sse');
    assert.deepEqual([result.isResponse, result.status, result.type], [true, 200, 'text/event-stream']);
    assert.equal(
      result.chunks.map((c) => c.text).join(''),
      SSE_EVENTS.map((data, i) => `id: ${i}\ndata: ${data}\n\n`).join(''),
    );
    assert.ok(result.chunks.length >= 2, `the body came in ${result.chunks.length} chunk(s)`);
    const firstEventAt = result.chunks.find((c) => c.text.includes('data: one')).at;
    const lastWrite = record.writes.at(-1);
    assert.ok(
      firstEventAt < lastWrite,
      `the first event reached the page at ${firstEventAt}, not before the server wrote the last one at ${lastWrite}`,
    );
    const before = result.chunks.filter((c) => c.at < lastWrite).length;
    assert.ok(before >= 2, `${before} chunk(s) reached the page before the server wrote the last event`);
  });

  test('a POST with a JSON body and headers round-trips; the answer is a standard Response', async () => {
    const payload = { title: '写周报', due: '2026-12-16T09:30:00.000Z', tags: ['a', 'b'] };
    const result = await main.evaluate(`(async () => {
      const response = await ${nativeFetch(
        `${server.url}/echo?via=native`,
        `{ method: 'POST', headers: { 'content-type': 'application/json', 'x-corvane-test': 'yes' },
           body: JSON.stringify(${js(payload)}) }`,
      )};
      return {
        isResponse: response instanceof Response, ok: response.ok, status: response.status,
        statusText: response.statusText, reply: response.headers.get('x-reply'), json: await response.json(),
      };
    })()`);
    assert.deepEqual(result, {
      isResponse: true,
      ok: true,
      status: 200,
      statusText: 'OK',
      reply: 'yes',
      json: { method: 'POST', url: '/echo?via=native', body: JSON.stringify(payload) },
    });
    const [record] = requestsTo('/echo').filter((r) => r.url === '/echo?via=native');
    assert.equal(record.headers['content-type'], 'application/json');
    assert.equal(record.headers['x-corvane-test'], 'yes');
  });

  test('a gzipped answer reaches the page decoded', async () => {
    const result = await main.evaluate(`(async () => {
      const response = await ${nativeFetch(`${server.url}/gzip`)};
      const json = await response.json();
      return { status: response.status, count: json.data.length, first: json.data[0] };
    })()`);
    assert.deepEqual(result, { status: 200, count: 200, first: '压缩的任务列表' });
    assert.match(requestsTo('/gzip').at(-1).headers['accept-encoding'] ?? '', /\bgzip\b/, 'the client asked for gzip');
  });

  test('methods, binary bodies and statuses pass through like the platform’s fetch', async () => {
    for (const method of ['PUT', 'PATCH', 'DELETE']) {
      const body = method === 'DELETE' ? 'undefined' : "'x'";
      const json = await main.evaluate(
        `${nativeFetch(`${server.url}/echo`, `{ method: ${js(method)}, body: ${body} }`)}.then((r) => r.json())`,
      );
      assert.equal(json.method, method);
    }

    const sent = await main.evaluate(`${nativeFetch(
      `${server.url}/echo?binary`,
      `{ method: 'POST', body: new Uint8Array(Array.from({ length: 256 }, (_, i) => i)) }`,
    )}.then((r) => r.status)`);
    assert.equal(sent, 200);
    const record = server.requests.find((r) => r.url === '/echo?binary');
    assert.deepEqual([...Buffer.from(record.bodyBase64, 'base64')], Array.from({ length: 256 }, (_, i) => i));

    const received = await main.evaluate(
      `${nativeFetch(`${server.url}/bytes`)}.then((r) => r.arrayBuffer()).then((b) => Array.from(new Uint8Array(b)))`,
    );
    assert.deepEqual(received, Array.from({ length: 256 }, (_, i) => i));

    const empty = await main.evaluate(`${nativeFetch(`${server.url}/empty`)}.then(async (r) => [r.status, await r.text()])`);
    assert.deepEqual(empty, [200, ''], 'an empty body');

    for (const [code, text, body] of [
      [404, 'Not Found', 'status 404'],
      [500, 'Internal Server Error', 'status 500'],
      [204, 'No Content', ''],
    ]) {
      const result = await main.evaluate(`${nativeFetch(`${server.url}/status?code=${code}`)}.then(async (r) =>
        ({ ok: r.ok, status: r.status, statusText: r.statusText, body: await r.text() }))`);
      assert.deepEqual(result, { ok: code < 300, status: code, statusText: text, body }, `status ${code}`);
    }
  });

  test('concurrent requests each get their own response', async () => {
    const urls = Array.from({ length: 6 }, (_, i) => `${server.url}/echo?n=${i}`);
    const answers = await main.evaluate(
      `Promise.all(${js(urls)}.map((url) => __CORVANE_NATIVE__.fetch(url).then((r) => r.json()).then((j) => j.url)))`,
    );
    assert.deepEqual(answers, urls.map((url) => new URL(url).pathname + new URL(url).search));
  });

  test('a request outside the service’s scope is refused and nothing is sent', async () => {
    const seen = server.requests.length;
    const { port } = server;
    const refused = [
      [`${outside.url}/tasks`, 'another port on the same host'],
      [`http://localhost:${port}/tasks`, 'another name for the same host'],
      [`https://127.0.0.1:${port}/tasks`, 'another scheme'],
      [`http://127.0.0.1.nip.io:${port}/tasks`, 'a look-alike host'],
      [`http://127.0.0.1:${port}.evil.test/tasks`, 'the origin followed by more host'],
      [`http://127.0.0.1:${port}@127.0.0.1:${outside.port}/tasks`, 'the origin as user info'],
      [`http://127.0.0.2:${port}/tasks`, 'another loopback address'],
      ['https://example.com/', 'the internet'],
    ];
    for (const [url, why] of refused) {
      const outcome = await settleInPage(main, nativeFetch(url));
      assert.equal(outcome.ok, false, `${why}: ${url} was fetched`);
      assert.equal(outcome.type, 'TypeError', `${why}: ${url} rejected with ${JSON.stringify(outcome)}`);
      assert.match(outcome.message, /fetch|URL/i, `${why}: ${url}`);
    }
    const scoped = await settleInPage(main, nativeFetch(`${outside.url}/tasks`));
    assert.match(scoped.message, /^Failed to fetch: url not allowed/, 'the refusal says why');
    assert.equal(server.requests.length, seen, 'the service saw no request');
    assert.deepEqual(outside.requests, [], 'the other server saw no request');
  });

  test('redirects are followed inside the scope and refused out of it', async () => {
    const inside = await main.evaluate(`${nativeFetch(`${server.url}/redirect-in`)}.then((r) => r.json())`);
    assert.equal(inside.url, '/echo?hop=1');

    const outcome = await settleInPage(main, nativeFetch(`${server.url}/redirect-out`));
    assert.equal(outcome.ok, false, 'a redirect out of the scope was followed');
    assert.equal(outcome.type, 'TypeError');
    assert.match(outcome.message, /^Failed to fetch: .*redirect/);
    assert.deepEqual(outside.requests, [], 'the redirect target saw no request');
  });

  test('an abort rejects with AbortError and closes the connection', async () => {
    const cases = [
      [
        'before the response head',
        '/stall',
        `(async () => {
          const controller = new AbortController();
          const pending = __CORVANE_NATIVE__.fetch(${js(`${server.url}/stall`)}, { signal: controller.signal });
          setTimeout(() => controller.abort(), 500);
          await pending;
        })()`,
      ],
      [
        'in the middle of the body',
        '/hang',
        `(async () => {
          const controller = new AbortController();
          const response = await __CORVANE_NATIVE__.fetch(${js(`${server.url}/hang`)}, { signal: controller.signal });
          const reader = response.body.getReader();
          await reader.read();
          controller.abort();
          await reader.read();
        })()`,
      ],
    ];
    for (const [when, path, expression] of cases) {
      const before = requestsTo(path).length;
      const outcome = await settleInPage(main, expression);
      assert.deepEqual([outcome.ok, outcome.name], [false, 'AbortError'], `abort ${when}: ${JSON.stringify(outcome)}`);
      await waitFor(() => requestsTo(path).length > before, { what: `the request ${when} to reach the server` });
      const record = requestsTo(path).at(-1);
      await waitFor(() => record.closedEarly, { what: `the server to see the connection of the abort ${when} close` });
    }

    const seen = server.requests.length;
    const early = await settleInPage(
      main,
      `${nativeFetch(`${server.url}/echo?aborted`, '{ signal: AbortSignal.abort() }')}`,
    );
    assert.deepEqual([early.ok, early.name], [false, 'AbortError']);
    assert.equal(server.requests.length, seen, 'an already aborted request is never sent');
  });

  test('cancelling the body stream closes the connection', async () => {
    const before = requestsTo('/hang').length;
    const text = await main.evaluate(`(async () => {
      const response = await ${nativeFetch(`${server.url}/hang`)};
      const reader = response.body.getReader();
      const { value } = await reader.read();
      await reader.cancel();
      return new TextDecoder().decode(value);
    })()`);
    assert.equal(text, 'first chunk');
    await waitFor(() => requestsTo('/hang').length > before && requestsTo('/hang').at(-1).closedEarly, {
      what: 'the server to see the cancelled connection close',
    });
  });

  test('network failures reject like the platform’s fetch, with what happened', async () => {
    const refused = await settleInPage(main, nativeFetch(`${server.url}/reset`));
    assert.deepEqual([refused.ok, refused.type], [false, 'TypeError'], JSON.stringify(refused));
    assert.match(refused.message, /^Failed to fetch: ./);

    for (let attempt = 1; attempt <= 5; attempt += 1) {
      const short = await settleInPage(main, `${nativeFetch(`${server.url}/break-declared`)}.then((r) => r.text())`);
      assert.deepEqual([short.ok, short.type], [false, 'TypeError'], `a body shorter than declared: ${JSON.stringify(short)}`);
    }
  });

  // Qt's HTTP stack now and then reports a chunked body whose connection was cut as complete;
  // bodies with a declared length are checked by the client, chunked ones cannot be.
  test('a chunked body cut short rejects', { todo: 'Qt 6.4 sometimes reports the cut as a normal end' }, async () => {
    // Cut-off bodies race the end of the last chunk, so try a few times.
    for (let attempt = 1; attempt <= 10; attempt += 1) {
      const broken = await settleInPage(main, `${nativeFetch(`${server.url}/break`)}.then((r) => r.text())`);
      assert.deepEqual(
        [broken.ok, broken.type],
        [false, 'TypeError'],
        `a body cut short, attempt ${attempt}: ${JSON.stringify(broken)}`,
      );
    }
  });

  test('a body’s address on the app’s scheme serves nothing once the body was read, nor any guessed one', async () => {
    const outcome = await main.evaluate(`(async () => {
      const seen = [];
      const open = XMLHttpRequest.prototype.open;
      XMLHttpRequest.prototype.open = function (method, url) { seen.push(String(url)); return open.apply(this, arguments); };
      let text;
      try {
        text = await ${nativeFetch(`${server.url}/echo?body-address`)}.then((r) => r.text());
      } finally {
        XMLHttpRequest.prototype.open = open;
      }
      const status = (url) => new Promise((resolve) => {
        const xhr = new XMLHttpRequest();
        xhr.open('GET', url);
        xhr.onload = () => resolve('status ' + xhr.status);
        xhr.onerror = () => resolve('error');
        xhr.send();
      });
      const address = seen.find((url) => url.includes('/.native-http/'));
      return {
        text,
        address,
        again: await status(address),
        guessed: await status(address.replace(/[0-9a-f]{32}$/, '0'.repeat(32))),
      };
    })()`);
    assert.match(outcome.address ?? '', /^corvane:\/\/app\/\.native-http\/[0-9a-f]{32}$/);
    assert.equal(JSON.parse(outcome.text).url, '/echo?body-address');
    assert.notEqual(outcome.again, 'status 200', 'the address still served after the end');
    assert.notEqual(outcome.guessed, 'status 200', 'a made-up address served something');
  });

  test('the page’s own fetch of an absolute service URL goes through the native client', async () => {
    // The test server sends no CORS headers: only the native client can read its answer,
    // and it sends no Origin header, unlike the web view.
    const json = await main.evaluate(`fetch(${js(`${server.url}/echo?via=page`)}).then((r) => r.json())`);
    assert.equal(json.url, '/echo?via=page');
    const record = server.requests.find((r) => r.url === '/echo?via=page');
    assert.equal(record.headers.origin, undefined);
  });
});
