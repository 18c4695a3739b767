import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, removeFakeNative } from '../../lib/testing/fakeNative';
import { DONE_TASKS, envelope, OPEN_TASKS, stubFetch, taskPage } from '../../lib/testing/fetchDouble';
import { makeTask } from '../../lib/testing/taskFixture';
import { useTaskStore } from '../../tasks/taskStore';
import { followLiveUpdates, LIVE_UPDATE_EVENT } from './liveUpdates';

const initial = useTaskStore.getState();
const tasks = () => useTaskStore.getState();
let fake: ReturnType<typeof installFakeNative>;
let stop = () => {};

beforeEach(() => {
  fake = installFakeNative();
  localStorage.setItem('web:corvane_access_token', '"a1"');
  stop = followLiveUpdates();
});

afterEach(() => {
  stop();
  removeFakeNative();
  useTaskStore.setState(initial, true);
});

describe('a window that is not the main one', () => {
  it('takes in the tasks the main window read, without asking the service', () => {
    const requests = stubFetch({});
    useTaskStore.setState({ tasks: [makeTask({ id: 't1', title: '旧' }), makeTask({ id: 't2' })] });
    fake.fire(LIVE_UPDATE_EVENT, { kind: 'tasks', tasks: [makeTask({ id: 't1', title: '新' })], goneIds: ['t2'] });
    expect(tasks().tasks.map((t) => [t.id, t.title])).toEqual([['t1', '新']]);
    expect(requests).toEqual([]);
  });

  it('takes in the lists', () => {
    fake.fire(LIVE_UPDATE_EVENT, { kind: 'lists', lists: [{ id: 'l1', name: '工作', color: '#3B82F6', order: 0 }] });
    expect(tasks().lists.map((l) => l.name)).toEqual(['工作']);
  });

  it('loads everything itself when the main window did', async () => {
    const requests = stubFetch({ [OPEN_TASKS]: [() => taskPage([makeTask({ id: 't9' })])], [DONE_TASKS]: [() => taskPage()], '/task-lists': [() => envelope([])] });
    fake.fire(LIVE_UPDATE_EVENT, { kind: 'reload' });
    await vi.waitFor(() => expect(tasks().tasks.map((t) => t.id)).toEqual(['t9']));
    expect(requests).toHaveLength(3);
  });

  it.each([
    ['no payload', null],
    ['an unknown kind', { kind: 'everything' }],
    ['tasks that are not records', { kind: 'tasks', tasks: ['t1'], goneIds: [] }],
    ['gone ids that are not texts', { kind: 'tasks', tasks: [], goneIds: [1] }],
    ['lists missing', { kind: 'lists' }],
  ])('ignores a malformed update: %s', (_name, payload) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    useTaskStore.setState({ tasks: [makeTask({ id: 't1' })] });
    fake.fire(LIVE_UPDATE_EVENT, payload);
    expect(tasks().tasks.map((t) => t.id)).toEqual(['t1']);
    expect(error).toHaveBeenCalledWith('[liveEvents] ignored a malformed live update:', payload);
  });
});
