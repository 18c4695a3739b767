import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../lib/account/authStore';
import { useReachability } from '../../lib/api/reachability';
import { installFakeNative, removeFakeNative } from '../../lib/testing/fakeNative';
import { useDesktopStore } from '../desktopStore';
import { makeTask } from '../../lib/testing/taskFixture';
import type { Task } from '../../lib/tasks/types';
import { StickyNotePage } from '../StickyNotePage';
import { useTaskStore } from '../taskStore';

vi.mock('../taskStore', async () => {
  const { create } = await import('zustand');
  return { useTaskStore: create<Record<string, unknown>>()(() => ({})) };
});

const actions = { updateTask: vi.fn(), toggleTaskStatus: vi.fn(), loadFromApi: vi.fn() };
const bridge = { closeStickyWindow: vi.fn(), setStickyAlwaysOnTop: vi.fn() };
const task = makeTask({ id: 'n1', title: '写周报', description: '周五前' });

function setTasks(tasks: Task[]) {
  useTaskStore.setState({ tasks, isLoading: false, syncError: null, ...actions } as never);
}

function openNote(taskId = 'n1') {
  render(
    <MemoryRouter initialEntries={[taskId ? `/sticky?taskId=${taskId}` : '/sticky']}>
      <StickyNotePage />
    </MemoryRouter>,
  );
}

beforeEach(() => {
  for (const action of Object.values(actions)) action.mockReset().mockResolvedValue(undefined);
  bridge.closeStickyWindow.mockReset();
  bridge.setStickyAlwaysOnTop.mockReset();
  window.electronAPI = bridge as never;
  useDesktopStore.setState({ stickyNotes: {} });
});

afterEach(() => {
  useAuthStore.setState({ user: null });
  useReachability.setState({ serviceReachable: true });
});

afterEach(() => {
  delete window.electronAPI;
  removeFakeNative();
  vi.useRealTimers();
});

describe('in-place editing', () => {
  it('saves an edited title on Enter', async () => {
    setTasks([task]);
    openNote();
    await userEvent.click(screen.getByRole('button', { name: '写周报' }));
    const field = screen.getByRole('textbox', { name: '便签标题' });
    await userEvent.clear(field);
    await userEvent.type(field, '写月报{Enter}');
    expect(actions.updateTask).toHaveBeenCalledWith('n1', { title: '写月报' });
  });

  it.each([
    ['a cleared title', '{Enter}'],
    ['an unchanged title', '写周报{Enter}'],
    ['Escape', '别的标题{Escape}'],
  ])('keeps the old title after %s', async (_case, typed) => {
    setTasks([task]);
    openNote();
    await userEvent.click(screen.getByRole('button', { name: '写周报' }));
    const field = screen.getByRole('textbox', { name: '便签标题' });
    await userEvent.clear(field);
    await userEvent.type(field, typed);
    expect(actions.updateTask).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: '写周报' })).toBeTruthy();
  });

  it('sends a null description when it is cleared', async () => {
    setTasks([task]);
    openNote();
    await userEvent.click(screen.getByRole('button', { name: '周五前' }));
    await userEvent.clear(screen.getByRole('textbox', { name: '便签描述' }));
    await userEvent.tab();
    expect(actions.updateTask).toHaveBeenCalledWith('n1', { description: null });
  });

  it('sends a new description trimmed', async () => {
    setTasks([makeTask({ id: 'n1', title: '写周报', description: null })]);
    openNote();
    await userEvent.click(screen.getByRole('button', { name: '点击添加描述...' }));
    await userEvent.type(screen.getByRole('textbox', { name: '便签描述' }), '  要点  ');
    await userEvent.tab();
    expect(actions.updateTask).toHaveBeenCalledWith('n1', { description: '要点' });
  });
});

// The main window's board and an open editor keep their own task stores: only this event reloads them.
describe('telling the other windows', () => {
  const edits: [string, Task[], () => Promise<void>][] = [
    ['an edited title', [task], async () => {
      await userEvent.click(screen.getByRole('button', { name: '写周报' }));
      await userEvent.type(screen.getByRole('textbox', { name: '便签标题' }), '写月报{Enter}');
    }],
    ['an edited description', [task], async () => {
      await userEvent.click(screen.getByRole('button', { name: '周五前' }));
      await userEvent.type(screen.getByRole('textbox', { name: '便签描述' }), '周四前');
      await userEvent.tab();
    }],
    ['a toggled subtask', [task, makeTask({ id: 's1', title: '收集数据', parentId: 'n1' })], async () => {
      await userEvent.click(screen.getByRole('button', { name: /子任务 \(1\)/ }));
      await userEvent.click(screen.getByRole('checkbox', { name: '完成子任务收集数据' }));
    }],
  ];

  it.each(edits)('reloads every window once %s is saved', async (_case, tasks, edit) => {
    const emit = vi.spyOn(installFakeNative().native, 'emit');
    let settle!: () => void;
    actions.updateTask.mockReturnValue(new Promise<void>((resolve) => (settle = resolve)));
    setTasks(tasks);
    openNote();
    await edit();
    expect(actions.updateTask).toHaveBeenCalledTimes(1);
    expect(emit).not.toHaveBeenCalled(); // the service has not answered yet
    await act(async () => settle());
    expect(emit).toHaveBeenCalledExactlyOnceWith('corvane:store-changed', {});
  });

  it.each(edits)('tells nobody when %s is refused', async (_case, tasks, edit) => {
    const emit = vi.spyOn(installFakeNative().native, 'emit');
    actions.updateTask.mockRejectedValue(new Error('更新任务失败'));
    setTasks(tasks);
    openNote();
    await edit();
    await act(async () => {});
    expect(actions.updateTask).toHaveBeenCalledTimes(1);
    expect(emit).not.toHaveBeenCalled();
  });
});

describe('toolbar', () => {
  it('completes the task, tells every window, and closes the note after 300 ms', async () => {
    const native = installFakeNative();
    const emit = vi.spyOn(native.native, 'emit');
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    setTasks([task]);
    openNote();
    await user.click(screen.getByRole('button', { name: '完成任务' }));
    expect(actions.toggleTaskStatus).toHaveBeenCalledWith('n1');
    expect(emit).toHaveBeenCalledWith('corvane:store-changed', {});
    act(() => vi.advanceTimersByTime(250));
    expect(bridge.closeStickyWindow).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(60));
    expect(bridge.closeStickyWindow).toHaveBeenCalledWith('n1');
  });

  it('on a task the service no longer has, stays open and says so instead of closing', async () => {
    const emit = vi.spyOn(installFakeNative().native, 'emit');
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    // The store forgets a task whose change the service refused as not there.
    actions.toggleTaskStatus.mockImplementation(async () => useTaskStore.setState({ tasks: [] }));
    setTasks([task]);
    openNote();
    await user.click(screen.getByRole('button', { name: '完成任务' }));
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.getByText('该任务已不存在（可能已在其他窗口删除）')).toBeTruthy();
    expect(bridge.closeStickyWindow).not.toHaveBeenCalled();
    expect(emit).not.toHaveBeenCalled();
  });

  it('tears the note off and unpins the task', async () => {
    useDesktopStore.getState().stickTask('n1');
    setTasks([task]);
    openNote();
    await userEvent.click(screen.getByRole('button', { name: '撕下便签' }));
    expect(bridge.closeStickyWindow).toHaveBeenCalledWith('n1');
    expect(useDesktopStore.getState().isStuck('n1')).toBe(false);
  });

  it('switches always-on-top off in the store and the shell', async () => {
    setTasks([task]);
    openNote();
    await userEvent.click(screen.getByRole('button', { name: '置顶中（点击取消）' }));
    expect(useDesktopStore.getState().stickyNotes.n1.alwaysOnTop).toBe(false);
    expect(bridge.setStickyAlwaysOnTop).toHaveBeenCalledWith('n1', false);
    expect(screen.getByRole('button', { name: '置顶' })).toBeTruthy();
  });

  it('changes the colour and closes the palette', async () => {
    setTasks([task]);
    openNote();
    await userEvent.click(screen.getByRole('button', { name: '换底色' }));
    await userEvent.click(screen.getByRole('button', { name: '浅蓝' }));
    expect(useDesktopStore.getState().stickyNotes.n1.color).toBe('#DBEAFE');
    expect(screen.queryByRole('button', { name: '浅绿' })).toBeNull();
  });
});

describe('task source', () => {
  it('reads the persisted snapshot while the store is empty', () => {
    localStorage.setItem('corvane-task-store', JSON.stringify({ state: { tasks: [task] }, version: 0 }));
    setTasks([]);
    openNote();
    expect(screen.getByRole('button', { name: '写周报' })).toBeTruthy();
    expect(actions.loadFromApi).not.toHaveBeenCalled();
  });

  it('waits with a close button and, once signed in, loads once for an unknown task', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('corvane-task-store', '{broken');
    useAuthStore.setState({ user: null });
    setTasks([]);
    openNote('gone');
    expect(screen.getByText('任务数据加载中...')).toBeTruthy();
    expect(error).toHaveBeenCalledWith('[StickyNotePage] loadTasksFromStorage failed:', expect.anything());
    expect(actions.loadFromApi).not.toHaveBeenCalled();

    act(() => useAuthStore.setState({ user: { id: 'u1', role: 'GUEST' } as never }));
    act(() => useAuthStore.setState({ user: { id: 'u1', role: 'USER' } as never }));
    expect(actions.loadFromApi).toHaveBeenCalledTimes(1);
    await userEvent.click(screen.getByRole('button', { name: '关闭便签' }));
    expect(bridge.closeStickyWindow).toHaveBeenCalledWith('gone');
  });

  // The window's store loading: it starts, then either lands with the service's tasks or fails.
  const loads: [string, () => void, string][] = [
    ['still loading', () => useTaskStore.setState({ isLoading: true, syncError: null }), '任务数据加载中...'],
    ['unreachable with no local copy', () => {
      useTaskStore.setState({ isLoading: true, syncError: null });
      useTaskStore.setState({ isLoading: false, syncError: 'Network error: Failed to fetch (https://svc.example/api/v1/tasks)' });
    }, '任务数据加载中...'],
    ['offline, so nothing was loaded', () => useTaskStore.setState({ isLoading: false, syncError: null }), '任务数据加载中...'],
    ['unreachable, answered from the local copy', () => {
      useTaskStore.setState({ isLoading: true, syncError: null });
      useReachability.setState({ serviceReachable: false });
      useTaskStore.setState({ tasks: [makeTask({ id: 'other' })], isLoading: false });
    }, '任务数据加载中...'],
    ['loaded without the task', () => {
      useTaskStore.setState({ isLoading: true, syncError: null });
      useTaskStore.setState({ tasks: [makeTask({ id: 'other' })], isLoading: false });
    }, '该任务已不存在（可能已在其他窗口删除）'],
  ];

  it.each(loads)('a note for an unknown task: %s', (_case, load, shown) => {
    setTasks([]);
    openNote('gone');
    act(load);
    expect(screen.getByText(shown)).toBeTruthy();
  });

  it.each([
    ['other tasks', [makeTask({ id: 'other' })]],
    ['no task left', []],
  ])('a task deleted elsewhere leaves %s and a button that unpins the note', async (_case, after) => {
    localStorage.setItem('corvane-task-store', JSON.stringify({ state: { tasks: [task] }, version: 0 }));
    setTasks([task, ...after]);
    openNote();
    expect(screen.getByRole('button', { name: '写周报' })).toBeTruthy();
    act(() => useTaskStore.setState({ isLoading: true, syncError: null }));
    act(() => useTaskStore.setState({ tasks: after, isLoading: false }));
    expect(screen.getByText('该任务已不存在（可能已在其他窗口删除）')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: '取消固定' }));
    expect(bridge.closeStickyWindow).toHaveBeenCalledWith('n1');
  });

  it('a task another window or device deleted, dropped from the store, is gone at once', () => {
    setTasks([task]);
    openNote();
    act(() => useTaskStore.setState({ tasks: [] }));
    expect(screen.getByText('该任务已不存在（可能已在其他窗口删除）')).toBeTruthy();
    expect(screen.getByRole('button', { name: '取消固定' })).toBeTruthy();
  });

  it('says so when no task id was given', () => {
    setTasks([]);
    openNote('');
    expect(screen.getByText('任务不存在')).toBeTruthy();
  });

  it('toggles a subtask', async () => {
    setTasks([task, makeTask({ id: 's1', title: '收集数据', parentId: 'n1', taskState: 'done' })]);
    openNote();
    await userEvent.click(screen.getByRole('button', { name: /子任务 \(1\)/ }));
    await userEvent.click(screen.getByRole('checkbox', { name: '完成子任务收集数据' }));
    expect(actions.updateTask).toHaveBeenCalledWith('s1', { taskState: 'todo' });
  });
});
