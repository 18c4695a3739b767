import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { taskReads, taskWrites } from '../../lib/offline/taskWrites';
import { installFakeNative, removeFakeNative } from '../../lib/testing/fakeNative';
import { local, makeTask } from '../../lib/testing/taskFixture';
import type { Task } from '../../lib/tasks/types';
import { TaskModalPage } from '../TaskModalPage';
import { useTaskStore } from '../taskStore';

vi.mock('../taskStore', async () => {
  const { create } = await import('zustand');
  return { useTaskStore: create<Record<string, unknown>>()(() => ({})) };
});

vi.mock('../../lib/offline/taskWrites', () => ({
  taskReads: { reminders: vi.fn(), history: vi.fn(), dependencies: vi.fn() },
  taskWrites: { replaceReminders: vi.fn(), addDependency: vi.fn(), removeDependency: vi.fn() },
}));

const actions = {
  addTask: vi.fn(),
  updateTask: vi.fn(),
  setSelectedTask: vi.fn(),
  setCreateModalOpen: vi.fn(),
  setEditModalOpen: vi.fn(),
};

function setStore(tasks: Task[], selectedTaskId: string | null = null) {
  useTaskStore.setState({
    tasks,
    lists: [],
    selectedTaskId,
    createModalDefaultDueDate: null,
    createModalDefaultListId: null,
    ...actions,
  } as never);
}

function openEditor(query: string) {
  render(
    <MemoryRouter initialEntries={[`/task-modal?${query}`]}>
      <TaskModalPage />
    </MemoryRouter>,
  );
}

const bridge = { closeTaskModalWindow: vi.fn() };

beforeEach(() => {
  for (const action of Object.values(actions)) action.mockReset();
  actions.addTask.mockImplementation(async (body: Partial<Task>) => makeTask({ ...body, id: 'new' }));
  actions.updateTask.mockResolvedValue(undefined);
  vi.mocked(taskReads.reminders).mockResolvedValue([]);
  vi.mocked(taskReads.dependencies).mockResolvedValue([]);
  vi.mocked(taskReads.history).mockResolvedValue([]);
  vi.mocked(taskWrites.replaceReminders).mockResolvedValue(undefined);
  bridge.closeTaskModalWindow.mockReset();
  window.electronAPI = bridge as never;
});

afterEach(() => {
  delete window.electronAPI;
  removeFakeNative();
});

const save = (name: string) => userEvent.click(screen.getByRole('button', { name }));

describe('create mode', () => {
  it('recognises the time while typing and saves the title without it', async () => {
    const native = installFakeNative();
    const emit = vi.spyOn(native.native, 'emit');
    setStore([makeTask({ id: 'a' }), makeTask({ id: 'b' })]);
    openEditor('mode=create');
    await userEvent.type(screen.getByRole('textbox', { name: '任务标题' }), '明天下午3点开会');

    const tomorrow = new Date();
    tomorrow.setDate(tomorrow.getDate() + 1);
    const day = `${tomorrow.getFullYear()}-${String(tomorrow.getMonth() + 1).padStart(2, '0')}-${String(tomorrow.getDate()).padStart(2, '0')}`;
    expect(screen.getByText(`识别到时间：${day} 15:00`)).toBeTruthy();
    expect(screen.getByRole('textbox', { name: '任务标题' })).toHaveProperty('value', '明天下午3点开会');

    await save('创建任务');
    const start = new Date(tomorrow.getFullYear(), tomorrow.getMonth(), tomorrow.getDate(), 15);
    expect(actions.addTask).toHaveBeenCalledWith(
      expect.objectContaining({
        title: '开会',
        startDate: start.toISOString(),
        dueDate: new Date(start.getTime() + 3600000).toISOString(),
        duration: 60,
        taskState: 'todo',
        isPinned: false,
        order: 2,
        parentId: null,
        recurrenceRule: null,
      }),
    );
    expect(actions.setCreateModalOpen).toHaveBeenCalledWith(false);
    expect(emit).toHaveBeenCalledWith('corvane:store-changed', {});
    expect(bridge.closeTaskModalWindow).toHaveBeenCalled();
  });

  it('takes a range typed in the title as start and due, and a deadline as the due alone', async () => {
    setStore([]);
    openEditor('mode=create');
    const title = screen.getByRole('textbox', { name: '任务标题' });
    await userEvent.type(title, '明天上午9点到11点半开会');
    const tomorrow = new Date();
    tomorrow.setDate(tomorrow.getDate() + 1);
    const day = `${tomorrow.getFullYear()}-${String(tomorrow.getMonth() + 1).padStart(2, '0')}-${String(tomorrow.getDate()).padStart(2, '0')}`;
    expect(screen.getByText(`识别到时间：${day} 09:00 – 11:30`)).toBeTruthy();
    await save('创建任务');
    const start = new Date(tomorrow.getFullYear(), tomorrow.getMonth(), tomorrow.getDate(), 9);
    expect(actions.addTask).toHaveBeenCalledWith(
      expect.objectContaining({
        title: '开会',
        startDate: start.toISOString(),
        dueDate: new Date(start.getTime() + 150 * 60_000).toISOString(),
        duration: 150,
      }),
    );
  });

  it('names the repetition it understood in the hint', async () => {
    setStore([]);
    openEditor('mode=create');
    await userEvent.type(screen.getByRole('textbox', { name: '任务标题' }), '每年3月5日交年费');
    expect(screen.getByText(/^识别到时间：\d{4}-03-05 09:00 · 每年重复$/)).toBeTruthy();
  });

  it('starts and ends at the default time and creates the form’s reminders', async () => {
    setStore([]);
    openEditor(`mode=create&defaultDue=${encodeURIComponent(local(2026, 12, 17, 10, 30))}`);
    await userEvent.type(screen.getByRole('textbox', { name: '任务标题' }), '写周报');
    await userEvent.click(screen.getByRole('button', { name: '+ 添加提醒' }));
    await save('创建任务');
    expect(actions.addTask).toHaveBeenCalledWith(
      expect.objectContaining({ title: '写周报', startDate: local(2026, 12, 17, 10, 30), dueDate: local(2026, 12, 17, 10, 30), duration: 60 }),
    );
    expect(taskWrites.replaceReminders).toHaveBeenCalledWith('new', [], [{ type: 'before_start', offsetMinutes: 15 }]);
  });

  it('shows the title error, focuses the title and saves nothing', async () => {
    setStore([]);
    openEditor('mode=create');
    await save('创建任务');
    expect(screen.getByRole('alert').textContent).toBe('任务标题不能为空');
    await waitFor(() => expect(document.activeElement?.id).toBe('task-title'));
    expect(actions.addTask).not.toHaveBeenCalled();
  });

  it('keeps the window and the input after a failed save', async () => {
    setStore([]);
    actions.addTask.mockRejectedValue(new Error('创建任务失败'));
    openEditor('mode=create');
    await userEvent.type(screen.getByRole('textbox', { name: '任务标题' }), '写周报');
    await save('创建任务');
    expect(screen.getByRole('alert').textContent).toBe('创建任务失败');
    expect(screen.getByRole('textbox', { name: '任务标题' })).toHaveProperty('value', '写周报');
    expect(bridge.closeTaskModalWindow).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: '创建任务' })).toHaveProperty('disabled', false);
  });

  it('adds a tag once and no eleventh', async () => {
    setStore([]);
    openEditor('mode=create');
    const field = screen.getByRole('textbox', { name: '标签' });
    for (const tag of ['工作', '工作', ...Array.from({ length: 10 }, (_, i) => `t${i}`)]) await userEvent.type(field, `${tag}{Enter}`);
    const chips = screen.getByRole('list', { name: '已添加的标签' }).querySelectorAll('li');
    expect(Array.from(chips, (chip) => chip.firstChild?.textContent)).toEqual(['工作', ...Array.from({ length: 9 }, (_, i) => `t${i}`)]);
  });
});

describe('edit mode', () => {
  const weekly = makeTask({
    id: 'w',
    title: '周会',
    startDate: local(2026, 12, 20, 9),
    dueDate: local(2026, 12, 20, 10),
    recurrenceRule: { freq: 'weekly', interval: 1 },
  });

  it('selects the route’s task, fills the form and saves only the changed title', async () => {
    setStore([weekly], 'w');
    openEditor('mode=edit&taskId=w');
    expect(actions.setSelectedTask).toHaveBeenCalledWith('w');
    const title = screen.getByRole('textbox', { name: '任务标题' });
    expect(title).toHaveProperty('value', '周会');
    // Another window changes the importance meanwhile: the save must not put the old one back.
    act(() => setStore([{ ...weekly, importance: 'high' }], 'w'));
    await userEvent.clear(title);
    await userEvent.type(title, '周例会');
    await save('保存修改');
    expect(actions.updateTask).toHaveBeenCalledWith('w', { title: '周例会' });
    expect(actions.setEditModalOpen).toHaveBeenCalledWith(false);
  });

  it('closes without an update when nothing changed', async () => {
    setStore([weekly], 'w');
    openEditor('mode=edit&taskId=w');
    await save('保存修改');
    expect(actions.updateTask).not.toHaveBeenCalled();
    expect(actions.setEditModalOpen).toHaveBeenCalledWith(false);
  });

  it('replaces loaded reminders after the update', async () => {
    vi.mocked(taskReads.reminders).mockResolvedValue([{ id: 'r1', type: 'before_due', offsetMinutes: 30 }]);
    setStore([makeTask({ id: 't' })], 't');
    openEditor('mode=edit&taskId=t');
    await waitFor(() => expect(screen.getByRole('spinbutton', { name: '提醒1分钟数' })).toHaveProperty('value', '30'));
    await save('保存修改');
    expect(taskWrites.replaceReminders).toHaveBeenCalledWith('t', [{ id: 'r1', type: 'before_due', offsetMinutes: 30 }], [{ type: 'before_due', offsetMinutes: 30 }]);
  });

  it('refuses a subtask under a done task', async () => {
    setStore([makeTask({ id: 'd', title: '已完成的事', taskState: 'done', completedAt: local(2026, 12, 15, 8) })], 'd');
    openEditor('mode=edit&taskId=d');
    const input = screen.getByRole('textbox', { name: '新子任务' });
    expect(input).toHaveProperty('disabled', true);
    expect(input.getAttribute('placeholder')).toBe('已完成的任务不能添加子任务');
    await userEvent.click(within(screen.getByRole('region', { name: '子任务' })).getByRole('button', { name: '添加' }));
    expect(screen.getByRole('alert').textContent).toBe('已完成的任务不能创建子任务');
    expect(actions.addTask).not.toHaveBeenCalled();
  });

  it('adds a subtask under an open task with its due time and list', async () => {
    const parent = makeTask({ id: 'p', dueDate: local(2026, 12, 18, 17), listId: 'L1' });
    setStore([parent, makeTask({ id: 's1', parentId: 'p', taskState: 'done' })], 'p');
    openEditor('mode=edit&taskId=p');
    expect(screen.getByText('1/1 完成')).toBeTruthy();
    await userEvent.type(screen.getByRole('textbox', { name: '新子任务' }), ' 买票 {Enter}');
    expect(actions.addTask).toHaveBeenCalledWith(
      expect.objectContaining({ title: '买票', dueDate: local(2026, 12, 18, 17), listId: 'L1', parentId: 'p', order: 1 }),
    );
  });

  it('saves a parent chosen from the search, never offering the task or its subtasks', async () => {
    setStore(
      [makeTask({ id: 'e', title: '编辑中' }), makeTask({ id: 'c', title: '子项', parentId: 'e' }), makeTask({ id: 'p', title: '项目计划' })],
      'e',
    );
    openEditor('mode=edit&taskId=e');
    await userEvent.click(screen.getByRole('textbox', { name: '父任务' }));
    const list = screen.getByRole('listbox', { name: '父任务候选' });
    expect(within(list).getAllByRole('option').map((option) => option.textContent)).toEqual(['无父任务', '项目计划']);
    await userEvent.type(screen.getByRole('textbox', { name: '父任务' }), '计划');
    await userEvent.click(screen.getByRole('option', { name: '项目计划' }));
    await save('保存修改');
    expect(actions.updateTask).toHaveBeenCalledWith('e', expect.objectContaining({ parentId: 'p' }));
  });

  it('adds a prerequisite among open tasks and reloads the list', async () => {
    setStore([makeTask({ id: 'e', title: '发布' }), makeTask({ id: 'a', title: '测试通过' }), makeTask({ id: 'b', title: '测试计划', taskState: 'done' })], 'e');
    vi.mocked(taskReads.dependencies)
      .mockResolvedValueOnce([])
      .mockResolvedValue([{ id: 'd1', dependsOnId: 'a', dependsOn: { title: '测试通过', taskState: 'in_progress' } }]);
    openEditor('mode=edit&taskId=e');
    const add = within(screen.getByRole('textbox', { name: '前置依赖' }).parentElement!).getByRole('button', { name: '添加' });
    expect(add).toHaveProperty('disabled', true);
    await userEvent.type(screen.getByRole('textbox', { name: '前置依赖' }), '测试');
    const list = screen.getByRole('listbox', { name: '依赖候选' });
    expect(within(list).getAllByRole('option').map((option) => option.textContent)).toEqual(['测试通过']);
    await userEvent.click(screen.getByRole('option', { name: '测试通过' }));
    await userEvent.click(add);
    expect(taskWrites.addDependency).toHaveBeenCalledWith('e', 'a');
    const row = (await screen.findByRole('button', { name: '移除依赖测试通过' })).parentElement!;
    expect(row.textContent).toBe('测试通过进行中✕');
  });
});

describe('keyboard', () => {
  const title = () => screen.getByRole('textbox', { name: '任务标题' });

  it.each([
    ['create', 'mode=create', [] as Task[], actions.setCreateModalOpen],
    // The reminders arrive after the form fills; they count as loaded, not as changes.
    ['edit', 'mode=edit&taskId=t', [makeTask({ id: 't', title: '周会' })], actions.setEditModalOpen],
  ])('in %s mode focuses the title and closes on Escape when nothing changed', async (_mode, query, tasks, clearFlag) => {
    vi.mocked(taskReads.reminders).mockResolvedValue([{ id: 'r1', type: 'before_due', offsetMinutes: 30 }]);
    setStore(tasks, 't');
    openEditor(query);
    await waitFor(() => expect(document.activeElement).toBe(title()));
    if (tasks.length) await waitFor(() => expect(screen.getByRole('spinbutton', { name: '提醒1分钟数' })).toHaveProperty('value', '30'));
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(clearFlag).toHaveBeenCalledWith(false);
    expect(bridge.closeTaskModalWindow).toHaveBeenCalledTimes(1);
  });

  it('asks before dropping changes: Escape keeps editing, "放弃修改" closes without saving', async () => {
    const user = userEvent.setup();
    setStore([makeTask({ id: 't', title: '周会' })], 't');
    openEditor('mode=edit&taskId=t');
    await waitFor(() => expect(document.activeElement).toBe(title()));
    await user.type(title(), '改');

    await user.keyboard('{Escape}');
    const question = screen.getByRole('dialog', { name: '放弃未保存的修改？' });
    const discard = within(question).getByRole('button', { name: '放弃修改' });
    await waitFor(() => expect(document.activeElement).toBe(discard));
    // One Escape closes the question only; the editor stays, with its input and focus.
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(bridge.closeTaskModalWindow).not.toHaveBeenCalled();
    expect(title()).toHaveProperty('value', '周会改');
    expect(document.activeElement).toBe(title());

    await user.keyboard('{Escape}');
    await user.click(await screen.findByRole('button', { name: '放弃修改' }));
    expect(bridge.closeTaskModalWindow).toHaveBeenCalledTimes(1);
    expect(actions.updateTask).not.toHaveBeenCalled();
  });
});
