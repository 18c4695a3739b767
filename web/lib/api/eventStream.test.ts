import { describe, expect, it, vi } from 'vitest';
import { EventStreamParser, readDataLines, type EventStreamItem } from './eventStream';

function streamOf(chunks: Array<string | Uint8Array>): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(typeof chunk === 'string' ? encoder.encode(chunk) : chunk);
      controller.close();
    },
  });
}

async function collect(chunks: Array<string | Uint8Array>) {
  const out: unknown[] = [];
  for await (const item of readDataLines(streamOf(chunks))) out.push(item);
  return out;
}

describe('readDataLines', () => {
  it.each<[string, Array<string | Uint8Array>, unknown[]]>([
    [
      'two lines, the chunk ending inside the second',
      ['data: {"content":"a"}\ndata: {"con', 'tent":"b"}\n'],
      [{ content: 'a' }, { content: 'b' }],
    ],
    [
      '"data: [DONE]" skipped and reading continued',
      ['data: {"content":"a"}\ndata: [DONE]\ndata: {"content":"b"}\n'],
      [{ content: 'a' }, { content: 'b' }],
    ],
    ['blank, comment and event lines ignored', ['\n: ping\nevent: delta\n  data: {"content":"a"}  \n\n'], [{ content: 'a' }]],
    ['an unfinished last line dropped', ['data: {"content":"a"}\ndata: {"content":"b"}'], [{ content: 'a' }]],
    ['CRLF line ends', ['data: {"content":"a"}\r\n\r\n'], [{ content: 'a' }]],
  ])('%s', async (_name, chunks, expected) => {
    await expect(collect(chunks)).resolves.toEqual(expected);
  });

  it('decodes a character split across chunks', async () => {
    const bytes = new TextEncoder().encode('data: {"content":"开会"}\n');
    const cut = bytes.indexOf(0xe5) + 1; // inside the first Chinese character
    await expect(collect([bytes.slice(0, cut), bytes.slice(cut)])).resolves.toEqual([{ content: '开会' }]);
  });

  it('logs and skips a line that is not JSON', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(collect(['data: {oops\ndata: {"content":"b"}\n'])).resolves.toEqual([{ content: 'b' }]);
    expect(log.mock.calls[0][0]).toBe('[aiApi] stream chunk parse failed:');
  });

  it('passes a failure while reading through', async () => {
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(new TextEncoder().encode('data: {"content":"a"}\n'));
        controller.error(new TypeError('network error'));
      },
    });
    const seen: unknown[] = [];
    await expect(
      (async () => {
        for await (const item of readDataLines(body)) seen.push(item);
      })(),
    ).rejects.toThrow('network error');
  });
});

describe('EventStreamParser', () => {
  const event = (name: string, data: string, lastEventId = ''): EventStreamItem => ({ kind: 'event', event: name, data, lastEventId });
  const parse = (chunks: string[], parser = new EventStreamParser()) => chunks.flatMap((chunk) => parser.push(chunk));

  it.each<[string, string[], EventStreamItem[]]>([
    [
      'the service\'s opening: retry, then ready without an id',
      ['retry: 3000\n\nevent: ready\ndata: {"version":7}\n\n'],
      [{ kind: 'retry', ms: 3000 }, event('ready', '{"version":7}')],
    ],
    [
      'a change with its id, every field split across chunks',
      ['i', 'd: 4', '2\nev', 'ent: tas', 'ks\nda', 'ta: {"version":42}', '\n', '\n'],
      [event('tasks', '{"version":42}', '42')],
    ],
    ['a heartbeat comment', [': ping\n\n'], [{ kind: 'comment', text: 'ping' }]],
    ['data lines joined by line breaks', ['data: one\ndata:two\ndata:  three\n\n'], [event('message', 'one\ntwo\n three')]],
    [
      'CRLF line ends, the pair split between chunks',
      ['id: 1\r\nevent: lists\r', '\ndata: {}\r\n\r', '\n'],
      [event('lists', '{}', '1')],
    ],
    ['CR-only line ends', ['event: a\rdata: x\r\revent: b\rdata: y\r\r'], [event('a', 'x'), event('b', 'y')]],
    [
      'an id kept by the events after it; an empty id clears it',
      ['id: 5\ndata: a\n\ndata: b\n\nid\ndata: c\n\n'],
      [event('message', 'a', '5'), event('message', 'b', '5'), event('message', 'c', '')],
    ],
    [
      'no event without data, and the type does not leak into the next one',
      ['event: ready\n\ndata: x\n\n'],
      [event('message', 'x')],
    ],
    [
      'unknown fields, a retry that is not a number, and an id with NUL ignored',
      ['retry: soon\nfoo: bar\nid: a\u0000b\ndata: x\n\n'],
      [event('message', 'x')],
    ],
    ['an unfinished event waits for its blank line', ['event: tasks\ndata: {"version":1}\n'], []],
  ])('%s', (_name, chunks, expected) => {
    expect(parse(chunks)).toEqual(expected);
  });

  it('starts from the id a reconnection resumed after', () => {
    expect(parse(['event: ready\ndata: {}\n\n'], new EventStreamParser('41'))).toEqual([event('ready', '{}', '41')]);
  });
});
