import { nativeShell } from '../native';
import { localClientState, nativeClientState, type ClientStateBackend, type ClientStateSnapshot } from './backend';

/** Record keys of the durable client state. */
export const RECORD_KEYS = {
  deviceId: 'deviceId',
  user: 'auth.user',
  /** One record per pinned task: `sticky:` + the task id. */
  stickyPrefix: 'sticky:',
  /** A creation that left the queue: `landed:` + the local id, holding the service's id. */
  landedPrefix: 'landed:',
  /** Set once the values an earlier version kept in local storage have been taken over. */
  takenOver: 'takenOver.localStorage',
} as const;

let backend: ClientStateBackend | null = null;
let loaded: Promise<ClientStateSnapshot> | null = null;

/** The shell's store in the desktop app; local storage elsewhere. */
export function clientState(): ClientStateBackend {
  if (!backend) {
    const shell = nativeShell();
    backend = shell ? nativeClientState(shell) : localClientState();
  }
  return backend;
}

/** For tests: a fresh store, or the given one. */
export function resetClientState(replacement: ClientStateBackend | null = null): void {
  backend = replacement;
  loaded = null;
}

/** The state as it stood at this window's start, with earlier versions' values taken over first. */
export function loadClientState(takeOver: (state: ClientStateBackend) => Promise<void> = async () => undefined): Promise<ClientStateSnapshot> {
  if (!loaded) {
    loaded = (async () => {
      const state = clientState();
      try {
        await takeOver(state);
      } catch (error) {
        console.error('[clientState] taking over local storage failed:', error);
      }
      return state.load();
    })();
  }
  return loaded;
}
