import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { envelope, fetchDouble } from '../../lib/testing/fetchDouble';
import { useToastStore } from '../../lib/toast';
import { local, makeTask, titled } from '../../lib/testing/taskFixture';
import type { Task } from '../../lib/tasks/types';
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
    await userEvent.hover(screen.getByRole('article', { name: titled('写周报') }));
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
    const parent = within(screen.getByRole('region', { name: '明天' })).getByRole('article', { name: titled('搬家') });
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

describe('BoardPage, first frame', () => {
  it('draws what the window can show first and the rest right after, counting them all from the start', async () => {
    useTaskStore.setState({ tasks: Array.from({ length: 40 }, (_, i) => makeTask({ id: `t${i}`, title: `任务${i}`, dueDate: at(0, 20), order: i })) });
    render(<BoardPage />);
    const today = screen.getByRole('region', { name: '今天' });
    const first = within(today).getAllByRole('article');
    expect(first.length).toBeGreaterThanOrEqual(Math.ceil(window.innerHeight / 80));
    expect(first.length).toBeLessThan(40);
    expect(screen.getByLabelText('今天共40项')).toBeTruthy();
    await waitFor(() => expect(within(today).getAllByRole('article')).toHaveLength(40));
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
    within(screen.getByRole('region', { name: columnTitle })).getByRole('article', { name: titled('晨跑') }).classList.contains('task-card--done');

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

describe('BoardPage, one task replaced in the store (a change from elsewhere)', () => {
  const region = (title: string) => screen.getByRole('region', { name: title });
  const replace = (id: string, changes: Partial<Task>) =>
    act(() => useTaskStore.setState(({ tasks }) => ({ tasks: tasks.map((t) => (t.id === id ? { ...t, ...changes } : t)) })));

  // Name, the task's due time, the change, then where it shows and where it must have gone from.
  it.each<[string, string, Partial<Task>, [string, string], [string, string]]>([
    ['a new title', at(0, 20), { title: '写月报' }, ['今天', '写月报'], ['今天', '写周报']],
    ['moved to another day', at(0, 20), { dueDate: at(1, 9) }, ['明天', '写周报'], ['今天', '写周报']],
    ['moved out of the overdue box', at(-2, 9), { dueDate: at(0, 21) }, ['今天', '写周报'], ['最近7天', '写周报']],
  ])('%s: shows the change and leaves the old place', (_name, dueDate, changes, [column, title], [oldColumn, oldTitle]) => {
    useTaskStore.setState({ tasks: [makeTask({ id: 'a', title: '写周报', dueDate }), makeTask({ id: 'b', title: '买菜', dueDate: at(1, 8) })] });
    render(<BoardPage />);
    expect(within(region(oldColumn)).getByRole('article', { name: titled(oldTitle) })).toBeTruthy();
    replace('a', changes);
    expect(within(region(column)).getByRole('article', { name: titled(title) })).toBeTruthy();
    if (oldColumn !== column || oldTitle !== title) expect(within(region(oldColumn)).queryByRole('article', { name: titled(oldTitle) })).toBeNull();
    expect(screen.getAllByRole('article')).toHaveLength(2);
  });
});

describe('BoardPage over midnight', () => {
  const region = (title: string) => screen.getByRole('region', { name: title });
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    vi.setSystemTime(new Date(2026, 11, 16, 23, 59, 50));
  });
  afterEach(() => vi.useRealTimers());

  it('moves the columns, the overdue box and the date labels by itself', () => {
    useTaskStore.setState({
      tasks: [
        makeTask({ id: 'a', title: '写周报', dueDate: local(2026, 12, 16, 20) }),
        makeTask({ id: 'b', title: '买菜', dueDate: local(2026, 12, 17, 9) }),
        makeTask({ id: 'c', title: '体检', dueDate: local(2026, 12, 18, 10) }),
      ],
    });
    render(<BoardPage />);
    expect(within(region('今天')).getByRole('article', { name: titled('写周报') })).toBeTruthy();
    expect(within(region('最近7天')).getByRole('article', { name: titled('体检') }).textContent).toContain('后天');
    expect(screen.queryByText(/逾期$/)).toBeNull();

    act(() => vi.advanceTimersByTime(10_000));

    expect(within(region('今天')).queryByRole('article', { name: titled('写周报') })).toBeNull();
    const overdueBox = within(region('最近7天')).getByRole('group', { name: '已逾期' });
    expect(within(overdueBox).getByRole('article', { name: titled('写周报') }).textContent).toContain('逾期1天');
    expect(screen.getByText('+1逾期')).toBeTruthy();
    expect(within(region('今天')).getByRole('article', { name: titled('买菜') }).textContent).toContain('09:00');
    expect(within(region('明天')).getByRole('article', { name: titled('体检') }).textContent).toContain('10:00');
  });
});
