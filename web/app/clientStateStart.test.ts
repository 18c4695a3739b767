import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clientState, resetClientState } from '../lib/clientState/clientState';
import { LANDED_KEEP_MS, landedRecord } from '../lib/offline/landed';
import { operationFromRequest } from '../lib/offline/operations';
import { useOfflineQueue } from '../lib/offline/queue';
import { queueOperation } from '../lib/offline/queuedOperation';
import { startOfflineSync } from '../lib/offline/sync';
import { envelope, fetchDouble, taskPage } from '../lib/testing/fetchDouble';
import { makeTask } from '../lib/testing/taskFixture';
import { useTaskStore } from '../tasks/taskStore';
import { restoreClientState } from './clientStateStart';

// Another window's creation, as its kept changes reach this one.
async function queuedByAnotherWindow(title: string, localId: string) {
  const entry = queueOperation(operationFromRequest('POST', '/tasks', { title }, localId)!);
  await clientState().append(entry);
  return entry.id;
}

const records = async () => (await clientState().load()).records;
const landingKeys = async () => Object.keys(await records()).filter((key) => key.startsWith('landed:'));
const titled = (title: string) => useTaskStore.getState().tasks.filter((t) => t.title === title);

const initialTasks = useTaskStore.getState();
const initialQueue = useOfflineQueue.getState();
let stop: (() => void) | undefined;
let stopSync: (() => void) | undefined;

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('web:corvane_access_token', '"a1"');
  resetClientState();
});
afterEach(() => {
  stop?.();
  stopSync?.();
  stop = stopSync = undefined;
  useTaskStore.setState(initialTasks, true);
  useOfflineQueue.setState(initialQueue, true);
  vi.useRealTimers();
});

describe('a creation another window sent', () => {
  it('takes the service id here as it leaves the queue, also after a load that began while it was queued', async () => {
    const service = makeTask({ id: 's-1', title: '编辑器里新建' });
    let answerPage: (() => void) | undefined;
    vi.stubGlobal(
      'fetch',
      fetchDouble(async (request) => {
        if (!request.url.includes('/tasks/page')) return envelope([]);
        // The open page is read after the creation landed, while it is still queued here.
        if (request.url.includes('state=open')) await new Promise<void>((resolve) => (answerPage = resolve));
        return taskPage(request.url.includes('state=open') ? [service] : []);
      }).fetch,
    );
    stop = await restoreClientState();
    stopSync = startOfflineSync();
    const queued = await queuedByAnotherWindow('编辑器里新建', 'local-1');
    await vi.waitFor(() => expect(titled('编辑器里新建').map((t) => t.id)).toEqual(['local-1']));

    const load = useTaskStore.getState().loadFromApi();
    await vi.waitFor(() => expect(answerPage).toBeDefined());
    answerPage!();
    await load;
    await clientState().apply({ remove: [queued], records: landedRecord('local-1', 's-1') });

    await vi.waitFor(() => expect(useOfflineQueue.getState().operations).toEqual([]));
    expect(titled('编辑器里新建').map((t) => t.id)).toEqual(['s-1']);
  });

  it('renames what names the local id and leaves a window that never showed it alone', async () => {
    stop = await restoreClientState();
    useTaskStore.setState({ tasks: [makeTask({ id: 'local-2', title: '清单里' }), makeTask({ id: 'c', title: '子任务', parentId: 'local-2' })] });
    await clientState().apply({ records: landedRecord('local-2', 's-2') });
    await vi.waitFor(() => expect(useTaskStore.getState().tasks.map((t) => [t.id, t.parentId])).toEqual([['s-2', null], ['c', 's-2']]));

    const unchanged = useTaskStore.getState().tasks;
    await clientState().apply({ records: landedRecord('local-elsewhere', 's-3') });
    await vi.waitFor(async () => expect(await landingKeys()).toContain('landed:local-elsewhere'));
    expect(useTaskStore.getState().tasks).toBe(unchanged);
  });
});

describe('landing records', () => {
  it('are removed once every window has had time to hear of them, and stale ones at the next start', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    await clientState().apply({ records: landedRecord('old', 's-old', Date.now() - LANDED_KEEP_MS) });
    stop = await restoreClientState();
    await vi.waitFor(async () => expect(await landingKeys()).toEqual([]));

    useTaskStore.setState({ tasks: [makeTask({ id: 'local-4' })] });
    await clientState().apply({ records: landedRecord('local-4', 's-4') });
    await vi.waitFor(() => expect(useTaskStore.getState().tasks[0].id).toBe('s-4'));
    await vi.advanceTimersByTimeAsync(LANDED_KEEP_MS - 1000);
    expect(await landingKeys()).toEqual(['landed:local-4']);
    await vi.advanceTimersByTimeAsync(2000);
    await vi.waitFor(async () => expect(await landingKeys()).toEqual([]));
  });
});
