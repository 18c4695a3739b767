import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { envelope, stubFetch } from '../lib/testing/fetchDouble';
import { useTaskStore } from './taskStore';

// Without the offline layer, which answers a lost connection with the local lists, a load retries.
vi.mock('../lib/offline/taskWrites', async () => {
  const { taskApi } = await import('../lib/api/taskApi');
  const { taskListApi } = await import('../lib/api/taskListApi');
  return { taskWrites: {}, taskReads: { taskPage: taskApi.listPage, lists: taskListApi.list } };
});

const initial = useTaskStore.getState();

const serve = stubFetch;

beforeEach(() => localStorage.setItem('web:corvane_access_token', '"a1"'));
afterEach(() => useTaskStore.setState(initial, true));

describe('loadFromApi without the offline layer', () => {
  it('tries three times on network trouble, then shows the error', async () => {
    vi.useFakeTimers();
    try {
      const requests = serve({ '/tasks/page?limit=1000&state=open': [() => new TypeError('Failed to fetch')], '/task-lists': [() => envelope([])] });
      const load = useTaskStore.getState().loadFromApi();
      await vi.waitFor(() => expect(useTaskStore.getState().syncError).toBe('网络恢复中，正在同步...'));
      await vi.runAllTimersAsync();
      await load;
      expect(requests.filter((r) => r.url.includes('/tasks')).length).toBe(3);
      expect(useTaskStore.getState().syncError).toMatch(/^Network error: Failed to fetch/);
      expect(useTaskStore.getState().isLoading).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });


  it('loads after two network failures, showing the recovery text meanwhile', async () => {
    vi.useFakeTimers();
    try {
      const failing = () => new TypeError('Failed to fetch');
      serve({
        '/tasks/page?limit=1000&state=open': [failing, failing, () => envelope({ tasks: [{ id: 't1' }], nextCursor: null })],
        '/tasks/page?limit=1000&state=done': [() => envelope({ tasks: [], nextCursor: null })],
        '/task-lists': [() => envelope([])],
      });
      const load = useTaskStore.getState().loadFromApi();
      await vi.waitFor(() => expect(useTaskStore.getState().syncError).toBe('网络恢复中，正在同步...'));
      await vi.runAllTimersAsync();
      await load;
      expect(useTaskStore.getState()).toMatchObject({ tasks: [{ id: 't1' }], syncError: null, isLoading: false });
    } finally {
      vi.useRealTimers();
    }
  });
});
