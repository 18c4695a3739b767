import { listenNative, nativeShell } from '../lib/native';
import { useDesktopStore } from '../tasks/desktopStore';
import { STICKY_NOTES_CHANGED } from './desktopBridge';

const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

function geometryPayload<K extends string>(payload: unknown, keys: [K, K]): ({ taskId: string } & Record<K, number>) | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const record = payload as Record<string, unknown>;
  if (typeof record.taskId !== 'string' || !keys.every((key) => isNumber(record[key]))) return null;
  return record as { taskId: string } & Record<K, number>;
}

function malformed(event: string, payload: unknown): void {
  console.error(`[nativeListeners] ignored malformed ${event} payload:`, payload);
}

/** A note's geometry is kept once it has stopped changing for this long (a drag moves it many times a second). */
export const GEOMETRY_SETTLE_MS = 250;

const failed = (what: string) => (error: unknown) => console.error(`[nativeListeners] keeping ${what} failed:`, error);

/**
 * Keeps the pins in step with the sticky windows; returns the unsubscribe. Every window hears the
 * shell's events but one keeps what they say (the main window; outside the shell, this one): the
 * others see the stored change.
 */
export function registerNativeListeners(): () => void {
  const desktop = () => useDesktopStore.getState();
  const label = nativeShell()?.label;
  const keeps = label === undefined || label === 'main';
  const settling = new Map<string, number>();
  const later = (key: string, keep: () => Promise<void>, what: string) => {
    window.clearTimeout(settling.get(key));
    settling.set(
      key,
      window.setTimeout(() => {
        settling.delete(key);
        keep().catch(failed(what));
      }, GEOMETRY_SETTLE_MS),
    );
  };
  const unlisteners = [
    listenNative('sticky:closed', (payload) => {
      const tell = () => window.dispatchEvent(new CustomEvent(STICKY_NOTES_CHANGED));
      if (typeof payload !== 'string') {
        malformed('sticky:closed', payload);
        tell();
      } else if (keeps) {
        for (const kind of ['moved', 'resized']) {
          window.clearTimeout(settling.get(`${kind}:${payload}`));
          settling.delete(`${kind}:${payload}`);
        }
        // The board reads the pins when told, so it is told once the pin is gone.
        desktop().unstickTask(payload).catch(failed('an unpinned note')).finally(tell);
      } else tell();
    }),
    listenNative('sticky:moved', (payload) => {
      const moved = geometryPayload(payload, ['x', 'y']);
      if (!moved) malformed('sticky:moved', payload);
      else if (keeps) later(`moved:${moved.taskId}`, () => desktop().keepGeometry(moved.taskId, { position: { x: moved.x, y: moved.y } }), 'a note position');
    }),
    listenNative('sticky:resized', (payload) => {
      const resized = geometryPayload(payload, ['width', 'height']);
      if (!resized) malformed('sticky:resized', payload);
      else if (keeps)
        later(`resized:${resized.taskId}`, () => desktop().keepGeometry(resized.taskId, { size: { width: resized.width, height: resized.height } }), 'a note size');
    }),
  ];
  return () => {
    settling.forEach((timer) => window.clearTimeout(timer));
    unlisteners.forEach((unlisten) => unlisten());
  };
}
