import { api } from './client';
import { readDataLines } from './eventStream';

/** Several assistant answers wrap their payload once more inside the envelope's data. */
export interface AssistantResult<T> {
  success: boolean;
  data: T;
}

export interface ChatMessage {
  role: string;
  content: string;
}

export interface StreamChunk {
  content?: string;
  [field: string]: unknown;
}

async function postStream(url: string, userInput: string): Promise<Response> {
  const token = await api.getAccessToken();
  return api.send(url, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      Accept: 'text/event-stream',
      Authorization: token ? `Bearer ${token}` : '',
    },
    body: JSON.stringify({ userInput }),
  });
}

/** The parse answer as it streams: one chunk per Server-Sent Events data line. */
async function* parseTaskStream(userInput: string): AsyncGenerator<StreamChunk> {
  const url = api.url('/ai/parse/stream');
  let response = await postStream(url, userInput);
  if (response.status === 401) {
    await api.refreshAccessToken().catch(() => undefined);
    response = await postStream(url, userInput);
  }
  if (!response.ok) {
    const body = (await response.json().catch(() => ({}))) as { message?: string } | null;
    throw new Error(body?.message || `Stream error: ${response.status}`);
  }
  if (!response.body) return;
  yield* readDataLines<StreamChunk>(response.body);
}

export const aiApi = {
  generateSchedule: <T = unknown>() => api.post<AssistantResult<T>>('/ai/schedule'),
  parseTaskStream,
  chat: <T = unknown>(message: string, history: ChatMessage[]) =>
    api.post<AssistantResult<T>>('/ai/chat', {
      message,
      context: { messages: history.slice(-6).map(({ role, content }) => ({ role, content })) },
    }),
  getPreferences: <T = unknown>() => api.get<AssistantResult<T>>('/ai/preferences'),
  updatePreferences: (chronotype: string, energySlots: unknown) =>
    api.put<void>('/ai/preferences', { chronotype, energySlots }),
};
