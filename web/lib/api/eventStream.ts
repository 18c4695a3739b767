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
