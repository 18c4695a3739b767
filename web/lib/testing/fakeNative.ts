import { localClientState } from '../clientState/backend';
import type { CorvaneNative } from '../native';

/** What the fake shell says about its machine. */
export const FAKE_DEVICE = { product: 'Zorvik Corvane', os: 'Debian GNU/Linux 12 (bookworm)', host: 'desk-7' };

export interface NativeCall {
  kind: 'invoke' | 'platform';
  name: string;
  args: Record<string, unknown> | undefined;
}

/**
 * A stand-in for the shell's injected global: records commands and platform operations
 * in `timeline` (beside anything a test appends) and lets tests fire native events.
 */
export function installFakeNative(answers: Record<string, unknown | Error> = {}) {
  const timeline: string[] = [];
  const calls: NativeCall[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();

  // The shell's durable store, in memory: a detail of every write, so not in the timeline.
  const state = localClientState('fake-native', () => null);
  const stateCommands: Record<string, (args: Record<string, unknown>) => Promise<unknown>> = {
    state_load: () => state.load(),
    state_put: async (args) => state.put(String(args.key), args.value),
    state_cas: (args) => state.compareAndSet(String(args.key), args.expected, args.value),
    queue_append: async (args) => ({ appended: await state.append(args.entry as never) }),
    queue_apply: (args) => state.apply(args as never),
    // Asked before every sign-in: a detail like the store's, unless a test gives its own answer.
    describe_device: async () => FAKE_DEVICE,
  };

  const answer = (kind: NativeCall['kind'], name: string, args?: Record<string, unknown>) => {
    if (kind === 'invoke' && stateCommands[name] && !(name in answers)) return stateCommands[name](args ?? {});
    calls.push({ kind, name, args });
    timeline.push(`${kind}:${name}`);
    const reply = answers[name];
    return reply instanceof Error ? Promise.reject(reply.message) : Promise.resolve(reply ?? null);
  };

  const native: CorvaneNative = {
    label: 'main',
    serviceUrl: 'https://svc.example',
    version: '0.2.0',
    invoke: (command, args) => answer('invoke', command, args),
    platform: (operation, args) => answer('platform', operation, args),
    listen: (event, handler) => {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
    emit: async () => {},
  };
  window.__CORVANE_NATIVE__ = native;

  return {
    native,
    calls,
    timeline,
    fire: (event: string, payload: unknown) => listeners.get(event)?.forEach((handler) => handler(payload)),
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
  };
}

export function removeFakeNative(): void {
  delete window.__CORVANE_NATIVE__;
}
