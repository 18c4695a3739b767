import type { QueueEntry } from '../clientState/backend';
import { isTaskOperation, operationFromRequest, requestOf, type TaskOperation } from './operations';

/** One operation waiting for the service, as the shell's store keeps it. */
export interface QueuedOperation extends QueueEntry {
  /** Also the request's `Idempotency-Key`, so a replay cut off after sending lands once. */
  id: string;
  operation: TaskOperation;
  retryCount: number;
  createdAt: number;
}

function randomHex5(): string {
  const uuid = typeof crypto !== 'undefined' && crypto.randomUUID ? crypto.randomUUID() : Math.random().toString(16).slice(2) + '00000';
  return uuid.replace(/-/g, '').slice(0, 5);
}

/** Method, path with "/" as "-", creation time and five random hex digits, e.g. PATCH--tasks-42-1718…-a1b2c. */
export function queuedOperationId(operation: TaskOperation, createdAt: number): string {
  const { method, path } = requestOf(operation);
  return `${method}-${path.replace(/\//g, '-')}-${createdAt}-${randomHex5()}`;
}

export function queueOperation(operation: TaskOperation, createdAt = Date.now()): QueuedOperation {
  return { id: queuedOperationId(operation, createdAt), operation, retryCount: 0, createdAt };
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** A stored entry this version can replay; null for anything else (kept, never sent). */
export function readQueuedOperation(entry: unknown): QueuedOperation | null {
  if (!isObject(entry) || typeof entry.id !== 'string' || !isTaskOperation(entry.operation)) return null;
  return {
    id: entry.id,
    operation: entry.operation,
    retryCount: typeof entry.retryCount === 'number' ? entry.retryCount : 0,
    createdAt: typeof entry.createdAt === 'number' ? entry.createdAt : Date.now(),
  };
}

/** An earlier version's queued request as an operation of this one; its id stays the same. */
export function fromOldPendingOperation(old: unknown): QueuedOperation | null {
  if (!isObject(old) || typeof old.id !== 'string' || typeof old.method !== 'string' || typeof old.path !== 'string') return null;
  const localId = typeof old.localId === 'string' ? old.localId : undefined;
  const operation = operationFromRequest(old.method, old.path, old.body, localId);
  if (!operation) return null;
  return {
    id: old.id,
    operation,
    retryCount: typeof old.retryCount === 'number' ? old.retryCount : 0,
    createdAt: typeof old.createdAt === 'number' ? old.createdAt : Date.now(),
  };
}
