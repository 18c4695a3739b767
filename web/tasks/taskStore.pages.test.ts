import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useOfflineQueue } from '../lib/offline/queue';
import { taskStore } from '../lib/offline/taskStoreLink';
import { envelope, fetchDouble, taskPage, type SentRequest } from '../lib/testing/fetchDouble';
import { makeTask } from '../lib/testing/taskFixture';
import type { Task } from '../lib/tasks/types';
import { useTaskStore } from './taskStore';

const initial = useTaskStore.getState();
const initialQueue = useOfflineQueue.getState();
const state = () => useTaskStore.getState();

beforeEach(() => localStorage.setItem('web:corvane_access_token', '"a1"'));
afterEach(() => {
  useTaskStore.setState(initial, true);
  useOfflineQueue.setState(initialQueue, true);
});

const PAGE = 1000;
const task = (n: number, overrides: Partial<Task> = {}) =>
  makeTask({ id: `t${String(n).padStart(5, '0')}`, title: `任务${n}`, order: n, createdAt: `2026-01-01T00:00:${String(n % 60).padStart(2, '0')}.000Z`, ...overrides });
/** `count` tasks numbered from `from`, done ones from `doneFrom` on. */
const account = (count: number, doneFrom: number, from = 0) =>
  Array.from({ length: count }, (_, i) => task(from + i, i >= doneFrom ? { taskState: 'done', completedAt: '2026-01-02T00:00:00.000Z' } : {}));

interface Held {
  release(): void;
}

/**
 * The service's task walks over `records` (read at each request, so a test can change it), a page
 * of 1000 at a time with the index as cursor; a PATCH changes the record. `hold(match)` keeps back
 * the next request whose method and path contain `match` until released: a read is answered with
 * what the service held when it arrived, a write takes effect once released. `fail(match)`
 * answers the next such request with what it gives.
 */
function service(records: Task[]) {
  const holds: { match: string; gate: Promise<void> }[] = [];
  const failures: { match: string; answer: () => Response | Error }[] = [];
  const take = <T extends { match: string }>(list: T[], path: string) => {
    const found = list.find((entry) => path.includes(entry.match));
    if (found) list.splice(list.indexOf(found), 1);
    return found;
  };
  const read = (url: URL) => {
    if (url.pathname.endsWith('/task-lists')) return envelope([]);
    const trash = url.pathname.endsWith('/tasks/trash/page');
    const wanted = url.searchParams.get('state');
    const all = records.filter((t) => (trash ? t.deletedAt !== null : t.deletedAt === null && (wanted === 'done') === (t.taskState === 'done')));
    const start = Number(url.searchParams.get('cursor') ?? 0);
    const end = start + PAGE;
    return taskPage(all.slice(start, end), end < all.length ? String(end) : null);
  };
  const write = (request: SentRequest, url: URL) => {
    if (request.method === 'POST') return envelope(task(99_999, { title: '新建' }));
    const index = records.findIndex((t) => url.pathname.endsWith(`/tasks/${t.id}`));
    if (request.method === 'PATCH' && index >= 0) records[index] = { ...records[index], ...JSON.parse(String(request.body)) };
    return envelope(null);
  };
  const double = fetchDouble(async (request: SentRequest) => {
    const url = new URL(request.url);
    const path = `${request.method} ${url.pathname.replace(/^.*?\/api\/v1/, '')}${url.search}`;
    const failure = take(failures, path);
    const answer = request.method === 'GET' && !failure ? read(url) : null;
    await take(holds, path)?.gate;
    return failure?.answer() ?? answer ?? write(request, url);
  });
  vi.stubGlobal('fetch', double.fetch);
  const paths = () => double.requests.map((r) => `${r.method} ${r.url.replace(/^.*?\/api\/v1/, '')}`);
  return {
    paths,
    hold(match: string): Held {
      let release!: () => void;
      holds.push({ match, gate: new Promise((resolve) => (release = resolve)) });
      return { release };
    },
    fail(match: string, answer: () => Response | Error) {
      failures.push({ match, answer });
    },
    /** Resolves once a request whose path contains `match` has been sent. */
    sent: (match: string) => vi.waitFor(() => expect(paths().some((p) => p.includes(match))).toBe(true)),
  };
}

const ids = (tasks: readonly Task[]) => tasks.map((t) => t.id);

describe('a full load of an account larger than one page', () => {
  it('shows every task, the open ones before the done ones are asked for', async () => {
    const records = account(2500, 1200);
    const svc = service(records);
    const doneHeld = svc.hold('state=done');
    const load = state().loadFromApi();
    await svc.sent('state=done');
    // The board is usable: every open task is in while the done ones still load.
    expect(state().tasks.filter((t) => t.taskState !== 'done')).toHaveLength(1200);
    expect(state().isLoading).toBe(true);
    doneHeld.release();
    await load;
    expect(state()).toMatchObject({ isLoading: false, syncError: null });
    expect(ids(state().tasks)).toEqual(ids(records));
    expect(svc.paths().filter((p) => p.includes('/tasks/page'))).toEqual([
      'GET /tasks/page?limit=1000&state=open',
      'GET /tasks/page?limit=1000&state=open&cursor=1000',
      'GET /tasks/page?limit=1000&state=done',
      'GET /tasks/page?limit=1000&state=done&cursor=1000',
    ]);
  });

  it('takes away what the service no longer has only once every page is in', async () => {
    const records = account(1600, 500);
    const svc = service(records);
    await state().loadFromApi();
    records.splice(1400, 1);
    records.splice(1, 1);
    const lastDonePage = svc.hold('state=done&cursor=1000');
    const load = state().loadFromApi();
    await svc.sent('state=done&cursor=1000');
    expect(ids(state().tasks)).toContain('t00001');
    lastDonePage.release();
    await load;
    expect(state().tasks).toHaveLength(1598);
    expect(ids(state().tasks)).not.toContain('t00001');
    expect(ids(state().tasks)).not.toContain('t01400');
  });
});

describe('a page that arrives after a change made here', () => {
  it('keeps the completion, the deletion and the new task made while the done tasks loaded', async () => {
    const records = account(1200, 600);
    const svc = service(records);
    const doneHeld = svc.hold('state=done');
    const load = state().loadFromApi();
    await svc.sent('state=done');
    await state().toggleTaskStatus('t00003');
    await state().deleteTask('t00004');
    await state().addTask({ title: '新建' });
    doneHeld.release();
    await load;
    expect(state().tasks.find((t) => t.id === 't00003')).toMatchObject({ taskState: 'done' });
    expect(ids(state().tasks)).not.toContain('t00004');
    expect(state().tasks.find((t) => t.id === 't99999')).toMatchObject({ title: '新建' });
    expect(state().tasks).toHaveLength(1200);
  });

  it('keeps an edit made before the load that reached the service after the page was read', async () => {
    const records = [task(1, { title: '旧标题' })];
    const svc = service(records);
    useTaskStore.setState({ tasks: [...records] });
    const patchHeld = svc.hold('PATCH');
    const edit = state().updateTask('t00001', { title: '新标题' });
    await svc.sent('PATCH');
    const pageHeld = svc.hold('state=open');
    const load = state().loadFromApi();
    await svc.sent('state=open');
    // The page has read the old title; now the edit lands and leaves the queue.
    patchHeld.release();
    await edit;
    expect(useOfflineQueue.getState().operations).toEqual([]);
    pageHeld.release();
    await load;
    expect(state().tasks[0].title).toBe('新标题');
  });

  it('a refused edit during the load puts back only its own task, not the pages loaded meanwhile', async () => {
    const records = account(5, 5);
    const svc = service(records);
    useTaskStore.setState({ tasks: [task(0, { title: '原来' })] });
    svc.fail('PATCH', () => envelope(null, { code: 400, message: '标题太长', status: 400 }));
    const patchHeld = svc.hold('PATCH');
    const edit = state().updateTask('t00000', { title: '改了' });
    await svc.sent('PATCH');
    await state().loadFromApi();
    patchHeld.release();
    await expect(edit).rejects.toThrow('标题太长');
    expect(ids(state().tasks)).toEqual(ids(records));
    expect(state().tasks[0].title).toBe('原来');
  });
});

describe('a creation made offline that lands after a page brought the service\'s copy', () => {
  it('shows the task once, under the service\'s id, as shown here', () => {
    useTaskStore.setState({ tasks: [task(1, { id: 'local-1', title: '本地改过' }), task(1, { id: 'svc-1' }), task(2, { parentId: 'local-1' })] });
    taskStore().renameLocalRecord('local-1', 'svc-1');
    expect(state().tasks.map((t) => [t.id, t.title, t.parentId])).toEqual([
      ['svc-1', '本地改过', null],
      ['t00002', '任务2', 'svc-1'],
    ]);
  });
});

describe('a load that stops half way', () => {
  it.each<[string, () => Response | Error, string | null]>([
    ['a refusal shows its message', () => envelope(null, { code: 500, message: '数据库错误', status: 500 }), '数据库错误'],
    ['the service out of reach says nothing', () => new TypeError('Failed to fetch'), null],
  ])('keeps what was shown and what arrived: %s', async (_name, answer, syncError) => {
    const records = account(2600, 600);
    const svc = service(records);
    const gone = task(50_000, { title: '服务上已删除' });
    useTaskStore.setState({ tasks: [gone] });
    svc.fail('state=done&cursor=1000', answer);
    await state().loadFromApi();
    expect(state()).toMatchObject({ isLoading: false, syncError });
    // Shown before, the open tasks, and the first page of done ones; nothing taken away.
    expect(state().tasks).toHaveLength(1 + 600 + 1000);
    expect(ids(state().tasks)).toContain(gone.id);
  });
});

describe('loads asked for while one runs', () => {
  it('run once more after it, however many were asked for', async () => {
    const svc = service(account(3, 1));
    const held = svc.hold('state=open');
    const first = state().loadFromApi();
    await svc.sent('state=open');
    const more = [state().loadFromApi(), state().loadFromApi(), state().loadFromApi()];
    held.release();
    await Promise.all([first, ...more]);
    expect(svc.paths().filter((p) => p.includes('state=open'))).toHaveLength(2);
  });
});

describe('the trash', () => {
  it('holds every trashed task, without one restored while its pages loaded', async () => {
    const records = Array.from({ length: 1500 }, (_, i) => task(i, { deletedAt: '2026-01-03T00:00:00.000Z' }));
    const svc = service(records);
    // What the window kept from before shows while the pages load.
    useTaskStore.setState({ trashedTasks: records.slice(0, 10) });
    const secondPage = svc.hold('/tasks/trash/page?limit=1000&cursor=1000');
    const load = state().loadTrash();
    await svc.sent('/tasks/trash/page?limit=1000&cursor=1000');
    await state().restoreTask('t00002');
    secondPage.release();
    await load;
    expect(state().trashedTasks).toHaveLength(1499);
    expect(ids(state().trashedTasks)).not.toContain('t00002');
  });
});
