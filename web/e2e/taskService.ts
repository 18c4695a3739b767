import { randomUUID } from 'node:crypto';
import type { RunningService } from './service';

/** One call to the service from a test, with an optional JSON body; unwraps the envelope. */
export async function serviceCall<T = unknown>(
  service: RunningService, method: string, path: string, token: string, body?: unknown,
): Promise<T> {
  const response = await fetch(`${service.url}/api/v1${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const envelope = (await response.json()) as { code: number; message: string; data: T };
  if (envelope.code !== 200) throw new Error(`${method} ${path}: ${envelope.code} ${envelope.message}`);
  return envelope.data;
}

/** A new guest account of the service: its access token. */
export async function guestToken(service: RunningService): Promise<string> {
  const response = await fetch(`${service.url}/api/v1/auth/guest`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ deviceId: randomUUID() }),
  });
  const envelope = (await response.json()) as { data: { accessToken: string } };
  return envelope.data.accessToken;
}

export interface ServiceTask {
  id: string;
  title: string;
  description: string | null;
  taskState: string;
  dueDate: string | null;
}
