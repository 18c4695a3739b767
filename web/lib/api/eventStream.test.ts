import { describe, expect, it, vi } from 'vitest';
import { readDataLines } from './eventStream';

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
