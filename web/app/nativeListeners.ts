import { listenNative } from '../lib/native';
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

/** Keeps the desktop store in step with the sticky windows; returns the unsubscribe. */
export function registerNativeListeners(): () => void {
  const desktop = () => useDesktopStore.getState();
  const unlisteners = [
    listenNative('sticky:closed', (payload) => {
      if (typeof payload === 'string') desktop().unstickTask(payload);
      else malformed('sticky:closed', payload);
      window.dispatchEvent(new CustomEvent(STICKY_NOTES_CHANGED));
    }),
    listenNative('sticky:moved', (payload) => {
      const moved = geometryPayload(payload, ['x', 'y']);
      if (moved) desktop().setStickyPosition(moved.taskId, { x: moved.x, y: moved.y });
      else malformed('sticky:moved', payload);
    }),
    listenNative('sticky:resized', (payload) => {
      const resized = geometryPayload(payload, ['width', 'height']);
      if (resized) desktop().setStickySize(resized.taskId, { width: resized.width, height: resized.height });
      else malformed('sticky:resized', payload);
    }),
  ];
  return () => unlisteners.forEach((unlisten) => unlisten());
}
