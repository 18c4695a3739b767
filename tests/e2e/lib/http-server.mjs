// A small HTTP server on 127.0.0.1 for the web UI's HTTP client: it records every request it
// sees (so a test can prove that nothing was sent) and the moments it wrote each chunk.
import http from 'node:http';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function startHttpServer(routes = {}) {
  const requests = [];
  const server = http.createServer(async (request, response) => {
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    const record = {
      method: request.method,
      url: request.url,
      headers: request.headers,
      body: Buffer.concat(chunks).toString('utf8'),
      bodyBase64: Buffer.concat(chunks).toString('base64'),
      at: Date.now(),
      closedEarly: false,
    };
    requests.push(record);
    response.on('close', () => {
      if (!response.writableFinished) record.closedEarly = true;
    });
    const route = routes[new URL(request.url, 'http://x').pathname] ?? routes['*'];
    if (!route) {
      response.writeHead(404, { 'content-type': 'text/plain' }).end('no such route');
      return;
    }
    try {
      await route(request, response, record);
    } catch (error) {
      response.destroy(error);
    }
  });
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    requests,
    async stop() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// Writes `events` as Server-Sent Events, `gapMs` apart; records when each was written.
export function serverSentEvents(events, gapMs) {
  return async (request, response, record) => {
    response.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
    response.flushHeaders();
    record.writes = [];
    for (const [index, data] of events.entries()) {
      if (index > 0) await pause(gapMs);
      if (response.destroyed) return;
      response.write(`id: ${index}\ndata: ${data}\n\n`);
      record.writes.push(Date.now());
    }
    response.end();
  };
}
