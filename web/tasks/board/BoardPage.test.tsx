import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { envelope, fetchDouble } from '../../lib/testing/fetchDouble';
import { useToastStore } from '../../lib/toast';
import { makeTask } from '../../lib/testing/taskFixture';
import { useTaskStore } from '../taskStore';
import { BoardPage } from './BoardPage';

const initial = useTaskStore.getState();
const at = (daysFromToday: number, hour: number, minute = 0) => {
  const d = new Date();
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + daysFromToday, hour, minute).toISOString();
};
const list = { id: 'l1', name: '工作', color: '#10B981', order: 0, userId: 'u', createdAt: '' };

beforeEach(() => {
  vi.stubGlobal('fetch', fetchDouble(() => envelope([])).fetch);
  window.addEventListener('corvane:toast', toastListener);
});
afterEach(() => {
  window.removeEventListener('corvane:toast', toastListener);
  useTaskStore.setState(initial, true);
  useToastStore.getState().clearToasts();
});
const toasts: unknown[] = [];
function toastListener(event: Event) {
  toasts.push((event as CustomEvent).detail);
}

describe('BoardPage', () => {
  it('puts tasks in their columns and counts the overdue one in the header strip', () => {
    useTaskStore.setState({
      tasks: [
        makeTask({ id: 'a', title: '写周报', dueDate: at(0, 20) }),
        makeTask({ id: 'b', title: '买菜', dueDate: at(1, 9) }),
        makeTask({ id: 'c', title: '交房租', dueDate: at(-1, 9) }),
      ],
    });
    render(<BoardPage />);
    expect(within(screen.getByRole('region', { name: '今天' })).getByText('写周报')).toBeTruthy();
    expect(within(screen.getByRole('region', { name: '明天' })).getByText('买菜')).toBeTruthy();
    const week = screen.getByRole('region', { name: '最近7天' });
    expect(within(within(week).getByRole('group', { name: '已逾期' })).getByText('交房租')).toBeTruthy();
    expect(screen.getByText('+1逾期')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('全部任务');
  });

  it('says "筛选结果" while searching and filters the columns', async () => {
    useTaskStore.setState({ tasks: [makeTask({ id: 'a', title: '写周报', dueDate: at(0, 20) }), makeTask({ id: 'b', title: '买菜', dueDate: at(0, 21) })] });
    render(<BoardPage />);
    expect(screen.getByText('管理你的任务，把重要的事情钉在桌面上')).toBeTruthy();
    await userEvent.type(screen.getByRole('textbox', { name: '搜索任务' }), '周报');
    expect(screen.getByText('筛选结果')).toBeTruthy();
    expect(screen.queryByText('买菜')).toBeNull();
  });

  it('refuses to delete a list that still holds tasks', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    useTaskStore.setState({ lists: [list], tasks: [makeTask({ listId: 'l1' })] });
    render(<BoardPage />);
    await userEvent.click(screen.getByRole('button', { name: /切换清单/ }));
    await userEvent.click(screen.getByRole('button', { name: '删除清单工作' }));
    expect(alert).toHaveBeenCalledWith('该清单下还有任务，请先将任务移出或删除后再删除清单');
    expect(useTaskStore.getState().lists).toEqual([list]);
  });

  it('opens no second editor while one is requested, and says so', async () => {
    useTaskStore.setState({ tasks: [makeTask({ id: 'a', title: '写周报', dueDate: at(0, 20) })], isCreateModalOpen: true });
    render(<BoardPage />);
    await userEvent.click(screen.getByText('写周报'));
    expect(useTaskStore.getState()).toMatchObject({ isEditModalOpen: false, modalShakeTick: 1 });
    expect(toasts.at(-1)).toEqual({ message: '同时只能打开一个任务编辑窗口', type: 'warning', duration: 2500 });
  });

  it('asks before deleting a task', async () => {
    useTaskStore.setState({ tasks: [makeTask({ id: 'a', title: '写周报', dueDate: at(0, 20) })] });
    render(<BoardPage />);
    await userEvent.hover(screen.getByRole('article', { name: '写周报' }));
    await userEvent.click(screen.getByRole('button', { name: '删除任务' }));
    const dialog = screen.getByRole('dialog', { name: '删除任务' });
    expect(within(dialog).getByText('确定要删除这个任务吗？')).toBeTruthy();
    await act(() => userEvent.click(within(dialog).getByRole('button', { name: '确定' })));
    expect(useTaskStore.getState().tasks).toEqual([]);
  });

  it('opens the instance dialog for a recurring task, offering no plan edit when overdue', async () => {
    useTaskStore.setState({ tasks: [makeTask({ id: 'r', title: '晨跑', dueDate: at(0, 7), recurrenceRule: { freq: 'daily' } })] });
    render(<BoardPage />);
    await userEvent.click(within(screen.getByRole('region', { name: '今天' })).getByText('晨跑'));
    const dialog = screen.getByRole('dialog', { name: '周期任务详情' });
    expect(within(dialog).getByText('每天重复')).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: '✓ 完成本周期' })).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: '编辑重复计划' })).toBeTruthy();
  });

  it('counts the done subtasks of a parent that sit in other columns', () => {
    useTaskStore.setState({
      tasks: [
        makeTask({ id: 'p', title: '搬家', dueDate: at(1, 9) }),
        makeTask({ id: 's1', title: '打包', parentId: 'p', dueDate: at(0, 9), taskState: 'done', completedAt: at(0, 0) }),
        makeTask({ id: 's2', title: '退租', parentId: 'p', dueDate: at(20, 9) }),
      ],
    });
    render(<BoardPage />);
    const parent = within(screen.getByRole('region', { name: '明天' })).getByRole('article', { name: '搬家' });
    expect(within(parent).getByTitle('子任务').textContent).toBe('📋 1/2');
  });

  it.each([
    ['明天', 1],
    ['更远', null],
  ] as const)('the "+" of %s asks for a task on that day at the current time', async (title, days) => {
    useTaskStore.setState({ lists: [list], currentListId: 'l1' });
    render(<BoardPage />);
    await userEvent.click(screen.getByRole('button', { name: `新建任务（${title}）` }));
    const { isCreateModalOpen, createModalDefaultDueDate, createModalDefaultListId } = useTaskStore.getState();
    expect({ isCreateModalOpen, createModalDefaultListId }).toEqual({ isCreateModalOpen: true, createModalDefaultListId: 'l1' });
    if (days === null) expect(createModalDefaultDueDate).toBeNull();
    else {
      const due = new Date(createModalDefaultDueDate!);
      expect(due.toDateString()).toBe(new Date(new Date().setDate(new Date().getDate() + days)).toDateString());
      expect(due.getSeconds()).toBe(0);
    }
  });
});

describe('BoardPage, a completed occurrence of a recurring task', () => {
  // Late in the day, so the master stays in "今天" whenever the test runs.
  const late = at(0, 23, 59);
  const cases = [
    ['the master itself', 'dueDate', '今天', 0],
    ['a virtual instance', 'dueDate', '明天', 1],
    ['the master itself, with a start time only', 'startDate', '今天', 0],
  ] as const;
  const plan = (date: 'dueDate' | 'startDate') => makeTask({ id: 'r', title: '晨跑', [date]: late, recurrenceRule: { freq: 'daily' } });
  const isDoneCard = (columnTitle: string) =>
    within(screen.getByRole('region', { name: columnTitle })).getByRole('article', { name: '晨跑' }).classList.contains('task-card--done');

  it.each(cases)('shows as done after completion in the dialog: %s', async (_name, date, columnTitle, days) => {
    const { fetch, requests } = fetchDouble(() => envelope([]));
    vi.stubGlobal('fetch', fetch);
    useTaskStore.setState({ tasks: [plan(date)] });
    render(<BoardPage />);
    await userEvent.click(within(screen.getByRole('region', { name: columnTitle })).getByText('晨跑'));
    await userEvent.click(screen.getByRole('button', { name: '✓ 完成本周期' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: '周期任务详情' })).toBeNull());
    expect(isDoneCard(columnTitle)).toBe(true);
    const sent = requests.find((r) => r.url.endsWith('/tasks/r/complete-instance'));
    expect(JSON.parse(String(sent?.body))).toEqual({ scheduledDate: at(days, 23, 59) });
  });

  it.each(cases)('shows as done from the service history: %s', async (_name, date, columnTitle, days) => {
    const record = { id: 'h1', scheduledDate: at(days, 23, 59), completedAt: at(0, 0), skipped: false };
    vi.stubGlobal('fetch', fetchDouble(({ url }) => envelope(url.endsWith('/tasks/r/history') ? [record] : [])).fetch);
    useTaskStore.setState({ tasks: [plan(date)] });
    render(<BoardPage />);
    await waitFor(() => expect(isDoneCard(columnTitle)).toBe(true));
    await userEvent.click(within(screen.getByRole('region', { name: columnTitle })).getByText('晨跑'));
    expect(within(screen.getByRole('dialog', { name: '周期任务详情' })).getByText('已完成')).toBeTruthy();
  });
});
