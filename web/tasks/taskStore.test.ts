import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DONE_TASKS, envelope, OPEN_TASKS, stubFetch, taskPage } from '../lib/testing/fetchDouble';
import { makeTask } from '../lib/testing/taskFixture';
import { useTaskStore } from './taskStore';

const initial = useTaskStore.getState();

const serve = stubFetch;

beforeEach(() => localStorage.setItem('web:corvane_access_token', '"a1"'));
afterEach(() => useTaskStore.setState(initial, true));

describe('loadFromApi', () => {
  it('replaces tasks and lists with the service answers', async () => {
    serve({ [OPEN_TASKS]: [() => taskPage([{ id: 't1' }])], [DONE_TASKS]: [() => taskPage()], '/task-lists': [() => envelope([{ id: 'l1' }])] });
    await useTaskStore.getState().loadFromApi();
    expect(useTaskStore.getState()).toMatchObject({ tasks: [{ id: 't1' }], lists: [{ id: 'l1' }], isLoading: false, syncError: null });
  });

  it('changes nothing while offline', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    const requests = serve({});
    useTaskStore.setState({ tasks: [makeTask({ id: 'keep' })], syncError: 'old' });
    await useTaskStore.getState().loadFromApi();
    expect(useTaskStore.getState()).toMatchObject({ tasks: [{ id: 'keep' }], syncError: null, isLoading: false });
    expect(requests).toEqual([]);
  });

  it('shows another failure at once', async () => {
    serve({ [OPEN_TASKS]: [() => envelope(null, { code: 500, message: '数据库错误', status: 500 })], '/task-lists': [() => envelope([])] });
    await useTaskStore.getState().loadFromApi();
    expect(useTaskStore.getState()).toMatchObject({ syncError: '数据库错误', isLoading: false });
  });
});

describe('task modal requests', () => {
  it('opens the create request with its defaults and clears them on close', () => {
    useTaskStore.getState().setCreateModalOpen(true, '2025-06-01T15:00:00.000Z', 'l1');
    expect(useTaskStore.getState()).toMatchObject({
      isCreateModalOpen: true,
      createModalDefaultDueDate: '2025-06-01T15:00:00.000Z',
      createModalDefaultListId: 'l1',
    });
    useTaskStore.getState().setCreateModalOpen(false, 'ignored');
    expect(useTaskStore.getState()).toMatchObject({ isCreateModalOpen: false, createModalDefaultDueDate: null, createModalDefaultListId: null });
  });

  it.each([
    ['create while create is open', () => useTaskStore.getState().setCreateModalOpen(true)],
    ['edit while create is open', () => useTaskStore.getState().setEditModalOpen(true)],
  ])('a second request (%s) only raises the shake counter', (_name, request) => {
    useTaskStore.getState().setCreateModalOpen(true);
    request();
    expect(useTaskStore.getState()).toMatchObject({ isCreateModalOpen: true, isEditModalOpen: false, modalShakeTick: 1 });
  });
});
