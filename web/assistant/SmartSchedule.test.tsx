import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../lib/account/authStore';
import type { User } from '../lib/api/userApi';
import { useToastStore } from '../lib/toast';
import { initialAiState, useAiStore, type ScheduleResult } from './aiStore';
import { adoptedFields, SmartScheduleButton } from './SmartSchedule';

const result: ScheduleResult = {
  mapped: {
    L4: [{ id: 'a', title: '写方案', score: 88.25, duration: 60, suggestedDueDate: new Date(2026, 11, 16, 10, 0).toISOString() }],
    L3: [{ id: 'b', title: '回邮件', score: 52, suggestedDueDate: new Date(2026, 11, 16, 15, 5).toISOString() }],
    L2: [
      { id: 'c', title: '订会议室', score: 30, duration: 10 },
      { id: 'd', title: '整理书签', score: 20 },
    ],
  },
  suggestions: [{ suggestion: '一' }, { suggestion: '二' }, { suggestion: '三' }, { suggestion: '四' }],
};

const updateTask = vi.fn(async (_taskId: string, _fields: { order: number; dueDate?: string }) => undefined);
const access = { tasks: [{ id: 'a' }, { id: 'b' }, { id: 'c' }], updateTask };

function renderOpen() {
  const generate = vi.fn(async () => useAiStore.setState({ scheduleResult: result }));
  useAiStore.setState({ generateSchedule: generate });
  render(<SmartScheduleButton access={access} />);
  return { generate, open: () => act(async () => fireEvent.click(screen.getByRole('button', { name: '智能排程' }))) };
}

beforeEach(() => {
  useAiStore.setState(initialAiState());
  useAuthStore.setState({ user: { id: 'u1', role: 'USER' } as User });
  updateTask.mockClear();
});

afterEach(() => useToastStore.getState().clearToasts());

describe('SmartScheduleButton', () => {
  it('sends a guest to sign-in and warns when offline', async () => {
    useAuthStore.setState({ user: { id: 'g', role: 'GUEST' } as User });
    const heard = vi.fn();
    window.addEventListener('corvane:open-login', heard);
    const { generate, open } = renderOpen();
    await open();
    expect(heard).toHaveBeenCalled();
    expect(generate).not.toHaveBeenCalled();

    useAuthStore.setState({ user: { id: 'u1', role: 'USER' } as User });
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    act(() => {
      window.dispatchEvent(new Event('offline'));
    });
    await open();
    expect(useToastStore.getState().toasts.map((t) => [t.type, t.message])).toEqual([['warning', '离线中，智能排程需联网使用']]);
    expect(generate).not.toHaveBeenCalled();
  });

  it('shows the loading state and keeps the popover closed after a failure', async () => {
    let fail: (error: Error) => void = () => undefined;
    useAiStore.setState({
      generateSchedule: () => {
        useAiStore.setState({ isScheduleLoading: true });
        return new Promise<void>((_resolve, reject) => {
          fail = reject;
        }).finally(() => useAiStore.setState({ isScheduleLoading: false }));
      },
      scheduleResult: result,
    });
    render(<SmartScheduleButton access={access} />);
    fireEvent.click(screen.getByRole('button', { name: '智能排程' }));
    expect((screen.getByRole('button', { name: '生成中...' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => fail(new Error('x')));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['the service cannot be reached', () => Promise.reject(new Error('Network error: Failed to fetch'))],
    ['the reply holds no schedule', () => Promise.resolve()],
  ])('when %s says so with a retry, which opens the popover once it works', async (_case, firstAnswer) => {
    const generate = vi.fn(firstAnswer).mockImplementationOnce(firstAnswer);
    generate.mockImplementation(async () => useAiStore.setState({ scheduleResult: result }));
    useAiStore.setState({ generateSchedule: generate });
    render(<SmartScheduleButton access={access} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '智能排程' })));
    expect(screen.getByRole('alert').textContent).toContain('智能排程生成失败，请检查网络或稍后重试。');
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(async () => fireEvent.click(within(screen.getByRole('alert')).getByRole('button', { name: '重试' })));
    expect(generate).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('dialog', { name: '今日智能排程建议' })).toBeTruthy();
  });

  it('groups by energy level with scores, durations, due times and three suggestions', async () => {
    const { open } = renderOpen();
    await open();
    const popover = screen.getByRole('dialog', { name: '今日智能排程建议' });
    expect(within(popover).getByText('高能时段（09:00-11:30）')).toBeTruthy();
    expect(within(popover).getByText('平稳时段（14:00-17:00）')).toBeTruthy();
    expect(within(popover).getByText(/评分: 88\.3 \| 60min → 10:00/)).toBeTruthy();
    expect(within(popover).getByText(/评分: 52\.0 \| 未预估 → 15:05/)).toBeTruthy();
    expect(within(popover).getByText('• 三')).toBeTruthy();
    expect(within(popover).queryByText('• 四')).toBeNull();
  });

  it('adopts selected items from L3 and L2 as order 0 and 1', async () => {
    const { open } = renderOpen();
    await open();
    fireEvent.click(screen.getByRole('checkbox', { name: '订会议室' }));
    fireEvent.click(screen.getByRole('checkbox', { name: '回邮件' }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '采纳选中 (2)' })));
    expect(updateTask.mock.calls).toEqual([
      ['b', { order: 0, dueDate: result.mapped.L3[0].suggestedDueDate }],
      ['c', { order: 1 }],
    ]);
    expect(screen.getAllByText('✓ 已采纳')).toHaveLength(2);
    expect((screen.getByRole('checkbox', { name: '回邮件' }) as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByRole('button', { name: '采纳选中 (0)' })).toBeTruthy();
  });

  it('adopts one item as order 0, unless the task is not in the store', async () => {
    const { open } = renderOpen();
    await open();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '采纳 整理书签' })));
    expect(updateTask).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '采纳 订会议室' })));
    expect(updateTask.mock.calls).toEqual([['c', { order: 0 }]]);
  });

  it('"全选" selects a group and deselects it when all are selected; "全部采纳" takes every item in order', async () => {
    const { open } = renderOpen();
    await open();
    const group = screen.getByRole('region', { name: '碎片时间' });
    fireEvent.click(within(group).getByRole('button', { name: '全选' }));
    expect(screen.getByRole('button', { name: '采纳选中 (2)' })).toBeTruthy();
    fireEvent.click(within(group).getByRole('button', { name: '取消全选' }));
    expect(screen.getByRole('button', { name: '采纳选中 (0)' })).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '✨ 全部采纳' })));
    expect(updateTask.mock.calls.map(([id, fields]) => [id, fields.order])).toEqual([
      ['a', 0],
      ['b', 1],
      ['c', 2],
      ['d', 3],
    ]);
  });
});

describe('what adopting changes', () => {
  const at = (day: number, hour: number, minute = 0) => new Date(2026, 11, day, hour, minute).toISOString();
  const item = { id: 'x', title: '评审', score: 80, suggestedDueDate: at(17, 10) };

  it.each([
    ['no suggested time: only the order', { ...item, suggestedDueDate: undefined }, { id: 'x', startDate: at(18, 9) }, { order: 2 }],
    ['a start before the due time stays', item, { id: 'x', startDate: at(17, 9) }, { order: 2, dueDate: at(17, 10) }],
    ['a task without a start', item, { id: 'x' }, { order: 2, dueDate: at(17, 10) }],
    ['a start after the due time moves its duration before it', item, { id: 'x', startDate: at(18, 9), duration: 45 }, { order: 2, dueDate: at(17, 10), startDate: at(17, 9, 15) }],
    ['without a duration, the item’s or half an hour', { ...item, duration: 20 }, { id: 'x', startDate: at(18, 9) }, { order: 2, dueDate: at(17, 10), startDate: at(17, 9, 40) }],
  ])('%s', (_case, scheduled, task, expected) => {
    expect(adoptedFields(scheduled, 2, task)).toEqual(expected);
  });
});
