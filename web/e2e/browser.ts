import { chromium, type Browser, type Page } from 'playwright-core';
import { CHROMIUM } from './distPaths';

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export function launchChromium(): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

/** Collects console errors, page errors and failed requests of a page. */
export function watchProblems(page: Page): string[] {
  const problems: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request: ${request.url()}`));
  return problems;
}

/**
 * A stand-in for the desktop shell's injected global, installed before the page's scripts:
 * native events can be fired from the test, secrets live in the page for its lifetime.
 */
export async function injectFakeShell(page: Page, serviceUrl: string): Promise<void> {
  await page.addInitScript((url: string) => {
    const listeners = new Map<string, Set<(payload: unknown) => void>>();
    const secrets = new Map<string, string>();
    const calls: string[] = [];
    const kept: { records: Record<string, unknown>; queue: { id: string }[] } = { records: {}, queue: [] };
    (window as unknown as { __e2eShell: unknown }).__e2eShell = {
      calls,
      fire: (event: string, payload: unknown) => listeners.get(event)?.forEach((handler) => handler(payload)),
    };
    (window as unknown as { __CORVANE_NATIVE__: unknown }).__CORVANE_NATIVE__ = Object.freeze({
      label: 'main',
      serviceUrl: url,
      version: 'e2e',
      invoke: async (command: string, args: { key?: string; value?: string | null } = {}) => {
        // The shell's durable store, in the page's memory for its lifetime.
        const state = kept;
        const given = args as Record<string, unknown>;
        if (command === 'state_load') return JSON.parse(JSON.stringify(state));
        if (command === 'state_put' || command === 'state_cas') {
          const key = String(given.key);
          const current = key in state.records ? state.records[key] : null;
          if (command === 'state_cas' && JSON.stringify(current) !== JSON.stringify(given.expected ?? null)) return { ok: false, value: current };
          if (given.value === null || given.value === undefined) delete state.records[key];
          else state.records[key] = given.value;
          return command === 'state_cas' ? { ok: true, value: given.value ?? null } : null;
        }
        if (command === 'queue_append') {
          const entry = given.entry as { id: string };
          if (state.queue.some((queued) => queued.id === entry.id)) return { appended: false };
          state.queue.push(entry);
          return { appended: true };
        }
        if (command === 'queue_apply') {
          const gone = new Set((given.remove as string[] | undefined) ?? []);
          const updates = new Map(((given.update as { id: string }[] | undefined) ?? []).map((entry) => [entry.id, entry]));
          state.queue = state.queue.filter((entry) => !gone.has(entry.id)).map((entry) => updates.get(entry.id) ?? entry);
          return null;
        }
        calls.push(command);
        if (command === 'read_secret') return secrets.get(String(args.key)) ?? null;
        if (command === 'write_secret') {
          if (args.value === null || args.value === undefined) secrets.delete(String(args.key));
          else secrets.set(String(args.key), args.value);
        }
        return null;
      },
      platform: async (operation: string) => {
        calls.push(operation);
        return operation === 'window.isMaximized' ? false : null;
      },
      listen: (event: string, handler: (payload: unknown) => void) => {
        const set = listeners.get(event) ?? new Set();
        set.add(handler);
        listeners.set(event, set);
        return () => set.delete(handler);
      },
      emit: async () => {},
    });
  }, serviceUrl);
}

export async function fireNative(page: Page, event: string, payload: unknown = null): Promise<void> {
  await page.evaluate(
    ([name, value]) => (window as unknown as { __e2eShell: { fire(e: string, p: unknown): void } }).__e2eShell.fire(name as string, value),
    [event, payload] as const,
  );
}
