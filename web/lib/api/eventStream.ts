/**
 * The JSON objects of a Server-Sent Events body, one per "data: " line, as they arrive.
 * UTF-8 is decoded across chunk boundaries; "data: [DONE]" is skipped and reading goes on
 * to the end of the body; an unfinished last line is dropped.
 */
export async function* readDataLines<T = unknown>(body: ReadableStream<Uint8Array>): AsyncGenerator<T> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let pending = '';
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      pending += decoder.decode(value, { stream: true });
      const lines = pending.split('\n');
      pending = lines.pop() ?? '';
      for (const raw of lines) {
        const line = raw.trim();
        if (!line.startsWith('data: ') || line === 'data: [DONE]') continue;
        try {
          yield JSON.parse(line.slice(6)) as T;
        } catch (error) {
          console.error('[aiApi] stream chunk parse failed:', error);
        }
      }
    }
  } finally {
    reader.releaseLock();
  }
}

/** One thing a Server-Sent Events body says: an event, a new reconnection time, or a comment. */
export type EventStreamItem =
  | { kind: 'event'; event: string; data: string; lastEventId: string }
  | { kind: 'retry'; ms: number }
  | { kind: 'comment'; text: string };

/**
 * The Server-Sent Events framing, fed text as it arrives in any pieces: lines end in CRLF, LF or
 * CR; "field: value" with one optional blank after the colon; data lines joined by line breaks;
 * an event is dispatched at a blank line, and only when it carried data. `lastEventId` is the
 * stream's last `id` so far, which a later event without an `id` line keeps.
 */
export class EventStreamParser {
  private pending = '';
  // A CR ended the last piece: a LF opening the next one belongs to the same line end.
  private afterCarriageReturn = false;
  private eventType = '';
  private data: string[] = [];

  constructor(public lastEventId = '') {}

  push(text: string): EventStreamItem[] {
    const items: EventStreamItem[] = [];
    if (text === '') return items;
    let input = text;
    if (this.afterCarriageReturn && input.startsWith('\n')) input = input.slice(1);
    this.afterCarriageReturn = false;
    this.pending += input;
    for (;;) {
      const end = this.pending.search(/[\r\n]/);
      if (end < 0) break;
      const line = this.pending.slice(0, end);
      const ending = this.pending[end];
      let next = end + 1;
      if (ending === '\r') {
        if (next === this.pending.length) this.afterCarriageReturn = true;
        else if (this.pending[next] === '\n') next += 1;
      }
      this.pending = this.pending.slice(next);
      this.takeLine(line, items);
    }
    return items;
  }

  private takeLine(line: string, items: EventStreamItem[]): void {
    if (line === '') {
      this.dispatch(items);
      return;
    }
    if (line.startsWith(':')) {
      items.push({ kind: 'comment', text: line.slice(1).replace(/^ /, '') });
      return;
    }
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    const value = colon < 0 ? '' : line.slice(colon + 1).replace(/^ /, '');
    switch (field) {
      case 'event':
        this.eventType = value;
        break;
      case 'data':
        this.data.push(value);
        break;
      case 'id':
        if (!value.includes('\0')) this.lastEventId = value;
        break;
      case 'retry':
        if (/^\d+$/.test(value)) items.push({ kind: 'retry', ms: Number(value) });
        break;
      default:
        // Unknown fields are ignored, as the format asks.
        break;
    }
  }

  private dispatch(items: EventStreamItem[]): void {
    const { eventType, data } = this;
    this.eventType = '';
    this.data = [];
    if (data.length === 0) return;
    items.push({ kind: 'event', event: eventType || 'message', data: data.join('\n'), lastEventId: this.lastEventId });
  }
}
