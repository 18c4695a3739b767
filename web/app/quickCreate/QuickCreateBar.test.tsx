import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Task } from '../../lib/tasks/types';
import { makeTask } from '../../lib/testing/taskFixture';
import { useTaskStore } from '../../tasks/taskStore';
import { QuickCreateBar } from './QuickCreateBar';

vi.mock('../../tasks/taskStore', async () => {
  const { create } = await import('zustand');
  return { useTaskStore: create<Record<string, unknown>>()(() => ({})) };
});

const addTask = vi.fn();
const bridge = { createStickyWindow: vi.fn() };

beforeEach(() => {
  addTask.mockReset().mockImplementation(async (body: Partial<Task>) => makeTask({ ...body, id: 'n1' }));
  bridge.createStickyWindow.mockReset();
  useTaskStore.setState({ isCreateModalOpen: false, isEditModalOpen: false, addTask } as never);
});

afterEach(() => {
  delete window.electronAPI;
  vi.useRealTimers();
});

const pressSlash = () => fireEvent.keyDown(window, { key: '/' });
const input = () => screen.getByRole('textbox', { name: '任务描述' });

describe('opening', () => {
  it('opens with "/" and with the "+" button, and closes with Escape', async () => {
    render(<QuickCreateBar />);
    pressSlash();
    expect(screen.getByRole('dialog', { name: '快速创建任务' })).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: '快速创建任务 (/)' }));
    expect(screen.getByRole('dialog', { name: '快速创建任务' })).toBeTruthy();
  });

  it('leaves "/" typed in a text field to the field', async () => {
    render(
      <>
        <input aria-label="搜索" />
        <QuickCreateBar />
      </>,
    );
    await userEvent.type(screen.getByRole('textbox', { name: '搜索' }), 'a/b');
    expect(screen.getByRole('textbox', { name: '搜索' })).toHaveProperty('value', 'a/b');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('closes itself and hides the "+" button while a task dialog is open', () => {
    render(<QuickCreateBar />);
    pressSlash();
    act(() => useTaskStore.setState({ isCreateModalOpen: true }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByRole('button', { name: '快速创建任务 (/)' })).toBeNull();
    pressSlash();
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('creating', () => {
  it('creates a daily task from a repetition phrase and shows the preview first', async () => {
    render(<QuickCreateBar />);
    pressSlash();
    await userEvent.type(input(), '每天下午3点锻炼');
    const preview = screen.getByTestId('quick-create-preview').textContent ?? '';
    expect(preview).toContain('锻炼');
    expect(preview).toContain('🔄 重复 · 每天');
    await userEvent.type(input(), '{Enter}');
    const start = new Date(addTask.mock.calls[0][0].startDate);
    expect(start.getHours()).toBe(15);
    // With the due time a repetition needs, so the editor can save it as it stands.
    expect(addTask).toHaveBeenCalledWith({
      title: '锻炼',
      startDate: expect.any(String),
      dueDate: new Date(start.getTime() + 3_600_000).toISOString(),
      duration: 60,
      importance: 'medium',
      taskState: 'todo',
      isPinned: false,
      recurrenceRule: { freq: 'daily', interval: 1 },
    });
    expect(screen.getByRole('status').textContent).toBe('✓ 已创建「锻炼」');
  });

  it('keeps a late daily task’s due time on its day', async () => {
    render(<QuickCreateBar />);
    pressSlash();
    await userEvent.type(input(), '每天晚上11点半复盘{Enter}');
    const { startDate, dueDate, duration } = addTask.mock.calls[0][0];
    expect(new Date(startDate).getHours()).toBe(23);
    expect(new Date(dueDate).toDateString()).toBe(new Date(startDate).toDateString());
    expect(duration).toBe(29);
  });

  it('shows and saves a yearly repetition', async () => {
    render(<QuickCreateBar />);
    pressSlash();
    await userEvent.type(input(), '每年3月5日交年费');
    expect(screen.getByTestId('quick-create-preview').textContent).toContain('🔄 重复 · 每年');
    await userEvent.type(input(), '{Enter}');
    expect(addTask).toHaveBeenCalledWith(expect.objectContaining({ title: '交年费', recurrenceRule: { freq: 'yearly', interval: 1 } }));
  });

  it('shows no repetition beside a date that does not repeat', async () => {
    render(<QuickCreateBar />);
    pressSlash();
    await userEvent.type(input(), '周日休息');
    const preview = screen.getByTestId('quick-create-preview').textContent ?? '';
    expect(preview).toContain('休息');
    expect(preview).not.toContain('🔄');
  });

  it('previews a range and creates the task with its start and due', async () => {
    render(<QuickCreateBar />);
    pressSlash();
    await userEvent.type(input(), '明天上午9点到11点开会');
    const tomorrow = new Date();
    tomorrow.setDate(tomorrow.getDate() + 1);
    const start = new Date(tomorrow.getFullYear(), tomorrow.getMonth(), tomorrow.getDate(), 9);
    const day = `${start.getMonth() + 1}月${start.getDate()}日`;
    expect(screen.getByTestId('quick-create-preview').textContent).toBe(`📝开会|🕐 ${day} 09:00 – 11:00`);
    await userEvent.type(input(), '{Enter}');
    expect(addTask).toHaveBeenCalledWith({
      title: '开会',
      startDate: start.toISOString(),
      dueDate: new Date(start.getTime() + 2 * 3_600_000).toISOString(),
      duration: 120,
      importance: 'medium',
      taskState: 'todo',
      isPinned: false,
    });
  });

  it('previews a deadline and creates the task with a due date and no start', async () => {
    render(<QuickCreateBar />);
    pressSlash();
    await userEvent.type(input(), '一周内完成报告');
    const today = new Date();
    const due = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 7, 18);
    expect(screen.getByTestId('quick-create-preview').textContent).toBe(`📝完成报告|🕐 截止 ${due.getMonth() + 1}月${due.getDate()}日 18:00`);
    await userEvent.type(input(), '{Enter}');
    expect(addTask).toHaveBeenCalledWith({
      title: '完成报告',
      startDate: null,
      dueDate: due.toISOString(),
      importance: 'medium',
      taskState: 'todo',
      isPinned: false,
    });
  });

  it('creates a plain task with a null start and no rule', async () => {
    render(<QuickCreateBar />);
    pressSlash();
    await userEvent.type(input(), '  买牛奶  {Enter}');
    expect(addTask).toHaveBeenCalledWith({ title: '买牛奶', startDate: null, importance: 'medium', taskState: 'todo', isPinned: false });
    expect(screen.queryByTestId('quick-create-preview')).toBeNull();
  });

  it('pins the new task when asked and closes 1.5 seconds later', async () => {
    window.electronAPI = bridge as never;
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<QuickCreateBar />);
    pressSlash();
    await user.click(screen.getByRole('checkbox', { name: '同时创建便签窗口' }));
    await user.type(input(), '写周报{Enter}');
    expect(bridge.createStickyWindow).toHaveBeenCalledWith('n1');
    expect(screen.getByRole('status').textContent).toBe('✓ 已创建「写周报」并生成便签');
    expect(screen.getByRole('checkbox', { name: '同时创建便签窗口' })).toHaveProperty('checked', false);
    act(() => vi.advanceTimersByTime(1400));
    expect(screen.queryByRole('dialog')).not.toBeNull();
    act(() => vi.advanceTimersByTime(200));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('offers no pin option without the desktop bridge', () => {
    render(<QuickCreateBar />);
    pressSlash();
    expect(screen.queryByRole('checkbox', { name: '同时创建便签窗口' })).toBeNull();
  });

  it('keeps the text after a failure and shows the error', async () => {
    addTask.mockRejectedValue(new Error('创建任务失败'));
    render(<QuickCreateBar />);
    pressSlash();
    await userEvent.type(input(), '写周报{Enter}');
    expect(screen.getByRole('status').textContent).toBe('❌ 创建任务失败');
    expect(input()).toHaveProperty('value', '写周报');
    await userEvent.type(input(), '!');
    expect(screen.queryByRole('status')).toBeNull();
  });
});
