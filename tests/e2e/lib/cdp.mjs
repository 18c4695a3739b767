// Raw DevTools Protocol access to the page targets of one running engine: every window of
// the app is its own page target.
import { writeFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import CDP from 'chrome-remote-interface';
import { waitFor, withTimeout } from './wait.mjs';

export async function listPages(port) {
  const response = await fetch(`http://127.0.0.1:${port}/json/list`, { signal: AbortSignal.timeout(5_000) });
  const targets = await response.json();
  return targets.filter((target) => target.type === 'page');
}

export function waitForPage(port, predicate, { what, timeout = 20_000 } = {}) {
  return waitFor(async () => (await listPages(port)).find(predicate), { what: what ?? 'a page target', timeout });
}

export function waitForNoPage(port, predicate, { what, timeout = 15_000 } = {}) {
  return waitFor(async () => !(await listPages(port)).some(predicate), {
    what: what ?? 'a page target to go',
    timeout,
  });
}

const describeException = ({ exception, text }) =>
  exception?.value !== undefined ? String(exception.value) : (exception?.description ?? text);

export class Page {
  constructor(client, target) {
    this.client = client;
    this.target = target;
  }

  static async attach(port, target) {
    const client = await withTimeout(CDP({ host: '127.0.0.1', port, target: target.id, local: true }), {
      what: `attaching to ${target.url}`,
    });
    return new Page(client, target);
  }

  // Value of a JavaScript expression in the page; promises are awaited; a throw or a
  // rejection becomes an Error carrying the page's message.
  async evaluate(expression, { timeout = 15_000 } = {}) {
    const result = await withTimeout(
      this.client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true }),
      { what: `evaluating ${expression} in ${this.target.url}`, timeout },
    );
    if (result.exceptionDetails) throw new Error(describeException(result.exceptionDetails));
    return result.result.value;
  }

  // How an expression settles: {ok: true, value} or {ok: false, error} with the rejection's
  // text (error strings from the shell arrive as plain strings, not Error objects).
  settle(expression, options) {
    return this.evaluate(
      `Promise.resolve().then(() => (${expression})).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error: typeof error === 'string' ? error : String(error?.message ?? error) }))`,
      options,
    );
  }

  // For calls that end the page's own window: runs `expression` once the evaluation has
  // answered, so the answer is not lost with the window.
  async fire(expression) {
    await this.evaluate(`setTimeout(() => { ${expression}; }, 0), true`);
  }

  waitUntil(expression, { what, timeout = 15_000 } = {}) {
    return waitFor(() => this.evaluate(expression), { what: what ?? expression, timeout });
  }

  // Records native events in the page so that a test can read them later.
  async recordEvents(names) {
    await this.evaluate(`(() => {
      window.__e2eEvents ??= [];
      for (const name of ${JSON.stringify(names)}) {
        __CORVANE_NATIVE__.listen(name, (payload) => window.__e2eEvents.push({ name, payload }));
      }
      return true;
    })()`);
  }

  events(name) {
    return this.evaluate(
      `(window.__e2eEvents ?? []).filter((e) => e.name === ${JSON.stringify(name)}).map((e) => e.payload)`,
    );
  }

  async screenshot(file) {
    const { data } = await withTimeout(this.client.Page.captureScreenshot({ format: 'png' }), {
      what: `screenshot of ${this.target.url}`,
    });
    await mkdir(path.dirname(file), { recursive: true });
    await writeFile(file, Buffer.from(data, 'base64'));
    return file;
  }

  async close() {
    await this.client.close().catch(() => {});
  }
}
