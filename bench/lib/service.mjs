// What the benches share when they talk to the service: JSON calls through its envelope and
// reading an event stream.
import http from 'node:http';

// The envelope's data, or an Error with the service's message. `base` ends in /api/v1;
// `agent` picks the connection (false: a new one for each call).
export function jsonCall(base, method, route, { body, token, agent = false } = {}) {
  const data = body === undefined ? undefined : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const request = http.request(new URL(base + route), {
      method,
      agent,
      headers: {
        ...(data ? { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) } : {}),
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
      },
    }, (response) => {
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (part) => { text += part; });
      response.on('end', () => {
        const envelope = JSON.parse(text);
        if (envelope.code !== 200) reject(new Error(`${method} ${route}: ${envelope.message}`));
        else resolve(envelope.data);
      });
    });
    request.on('error', reject);
    request.end(data);
  });
}

// Calls `onEvent({ id, name, data })` for each event of a text/event-stream answer; comments
// (heartbeats) come as events without a name.
export function readEvents(response, onEvent) {
  let buffer = '';
  response.setEncoding('utf8');
  response.on('data', (chunk) => {
    buffer += chunk;
    let end;
    while ((end = buffer.indexOf('\n\n')) >= 0) {
      const block = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      const event = { id: null, name: '', data: '' };
      for (const line of block.split('\n')) {
        if (line.startsWith('id: ')) event.id = line.slice(4);
        else if (line.startsWith('event: ')) event.name = line.slice(7);
        else if (line.startsWith('data: ')) event.data += line.slice(6);
      }
      onEvent(event);
    }
  });
}
