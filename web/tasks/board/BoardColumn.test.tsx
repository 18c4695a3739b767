import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { makeTask, titled } from '../../lib/testing/taskFixture';
import type { Task } from '../../lib/tasks/types';
import { BoardColumn } from './BoardColumn';
import { TaskCard } from './TaskCard';

const many = (n: number, extra: Partial<Task> = {}) => Array.from({ length: n }, (_, i) => makeTask({ id: `t${i}`, title: `任务${i}`, order: i, ...extra }));

/** A DataTransfer stand-in: jsdom has none. */
function transfer(data: Record<string, string>) {
  return {
    types: Object.keys(data).map((k) => k.toLowerCase()),
    getData: (type: string) => data[type] ?? '',
    setData: vi.fn(),
    setDragImage: vi.fn(),
    dropEffect: 'none',
    effectAllowed: 'all',
  };
}

describe('TaskCard', () => {
  it('shows two tags and the count of the rest', () => {
    render(<TaskCard task={makeTask({ tags: ['a', 'b', 'c', 'd', 'e'] })} />);
    expect(screen.getByText('a')).toBeTruthy();
    expect(screen.getByText('b')).toBeTruthy();
    expect(screen.queryByText('c')).toBeNull();
    expect(screen.getByText('+3')).toBeTruthy();
  });

  it('offers a check box for a task and the repeat symbol for a recurring one', async () => {
    const onToggle = vi.fn();
    const onOpen = vi.fn();
    const { rerender } = render(<TaskCard task={makeTask({ id: 'a' })} onToggle={onToggle} onOpen={onOpen} />);
    await userEvent.click(screen.getByRole('checkbox', { name: '标记为完成' }));
    expect(onToggle).toHaveBeenCalledWith('a');
    expect(onOpen).not.toHaveBeenCalled();
    rerender(<TaskCard task={makeTask({ id: 'a#1', recurrenceRule: { freq: 'daily' } })} onToggle={onToggle} />);
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(screen.getByTitle('重复任务')).toBeTruthy();
    await userEvent.hover(screen.getByRole('article'));
    expect(screen.queryByRole('button', { name: '删除任务' })).toBeNull();
  });

  it('shows its delete tool under the pointer', async () => {
    const onDelete = vi.fn();
    render(<TaskCard task={makeTask({ id: 'a', title: '写周报' })} onDelete={onDelete} />);
    await userEvent.hover(screen.getByRole('article', { name: titled('写周报') }));
    await userEvent.click(screen.getByRole('button', { name: '删除任务' }));
    expect(onDelete).toHaveBeenCalledWith('a');
  });

  // Name, the task and its props, then the card's accessible name and the keys its tooltip names.
  it.each<[string, Partial<Task>, { overdueDays?: number; pin?: boolean; pinned?: boolean }, string, string]>([
    ['an open task due at a time today', { title: '写周报', dueDate: new Date(new Date().setHours(20, 0, 0, 0)).toISOString() }, { pin: true },
      '写周报，20:00', 'Enter 打开 · 空格 完成 · P 贴到桌面 · Delete 删除 · ? 全部快捷键'],
    ['a pinned task without dates', { title: '买菜' }, { pin: true, pinned: true },
      '买菜', 'Enter 打开 · 空格 完成 · P 从桌面撕下 · Delete 删除 · ? 全部快捷键'],
    ['a done task overdue by two days, no desktop', { title: '交房租', taskState: 'done' }, { overdueDays: 2 },
      '交房租，逾期2天，已完成', 'Enter 打开 · 空格 标记为未完成 · Delete 删除 · ? 全部快捷键'],
    ['a recurring instance', { id: 'r#1', title: '晨跑', recurrenceRule: { freq: 'daily' } }, { pin: true },
      '晨跑', 'Enter 打开 · ? 全部快捷键'],
  ])('names itself and its keys: %s', (_name, fields, { overdueDays, pin = false, pinned = false }, name, hint) => {
    if (pin) window.electronAPI = { isStuck: () => pinned } as never;
    try {
      render(<TaskCard task={makeTask(fields)} onToggle={vi.fn()} onOpen={vi.fn()} onPin={vi.fn()} onDelete={vi.fn()} pinned={pinned} overdueDays={overdueDays} />);
      const card = screen.getByRole('article', { name });
      expect(card.title).toBe(hint);
      expect(card.tabIndex).toBe(0);
    } finally {
      delete window.electronAPI;
    }
  });

  it('is not draggable when done', () => {
    render(<TaskCard task={makeTask({ taskState: 'done', title: '完成了' })} />);
    expect(screen.getByRole('article', { name: titled('完成了') }).getAttribute('draggable')).toBe('false');
  });

  it('labels the importance and shows progress', () => {
    render(<TaskCard task={makeTask({ importance: 'high', progress: 40 })} />);
    expect(screen.getByLabelText('优先级：高')).toBeTruthy();
    expect(screen.getByText('40%')).toBeTruthy();
  });
});

describe('BoardColumn', () => {
  it('pages the flat run with the hidden count', () => {
    render(<BoardColumn title="最近7天" items={many(8)} pageSize={5} />);
    expect(screen.getAllByRole('article')).toHaveLength(5);
    expect(screen.getByRole('button', { name: '查看更多（还有3条）' })).toBeTruthy();
  });

  it('groups the instances of one recurring task into one closed group', async () => {
    const rule = { freq: 'daily' as const };
    const instances = [1, 2, 3, 4].map((n) => makeTask({ id: `r#${n}`, title: '晨跑', recurrenceRule: rule, startDate: '2026-06-10T22:00:00.000Z' }));
    render(<BoardColumn title="更远" items={instances} pageSize={5} groupRecurring />);
    expect(screen.getByText('每天重复 · 还有4次')).toBeTruthy();
    expect(screen.queryAllByRole('article')).toHaveLength(0);
    await userEvent.click(screen.getByRole('button', { expanded: false }));
    expect(screen.getAllByText('晨跑')).toHaveLength(4);
  });

  it('shows the five overdue items given and a button for the rest', () => {
    render(<BoardColumn title="最近7天" items={[]} overdueItems={many(5, { dueDate: '2026-01-01T10:00:00.000Z' })} overdueTotal={7} />);
    const box = screen.getByRole('group', { name: '已逾期' });
    expect(within(box).getByText(/已逾期 \(7\)/)).toBeTruthy();
    expect(within(box).getAllByRole('article')).toHaveLength(5);
    expect(within(box).getByRole('button', { name: '查看更多（2条）' })).toBeTruthy();
  });

  it('shows the empty text without items', () => {
    render(<BoardColumn title="今天" items={[]} />);
    expect(screen.getByText('暂无任务')).toBeTruthy();
  });

  it.each([
    ['a one-day task from another column moves here', { 'text/plain': 'x' }, true],
    ['a task spanning days is refused', { 'text/plain': 'x', 'task/crossDay': 'true' }, false],
    ['a recurring task is refused', { 'text/plain': 'x', 'task/recurring': 'true' }, false],
  ])('%s', (_name, data, moved) => {
    const onMoveHere = vi.fn();
    render(<BoardColumn title="今天" items={many(2)} onMoveHere={onMoveHere} />);
    fireEvent.drop(screen.getByRole('region', { name: '今天' }), { dataTransfer: transfer(data) });
    expect(onMoveHere.mock.calls).toEqual(moved ? [['x']] : []);
  });

  it('reorders a card of its own at the drop index', () => {
    const onDropInside = vi.fn();
    render(<BoardColumn title="今天" items={many(3)} onDropInside={onDropInside} />);
    const column = screen.getByRole('region', { name: '今天' });
    const card = screen.getAllByRole('article')[2];
    fireEvent.dragStart(card, { dataTransfer: transfer({}) });
    // jsdom's drag events carry no pointer position, so a mouse event stands in for the drag-over.
    const over = Object.assign(new MouseEvent('dragover', { bubbles: true, cancelable: true, clientY: 10 }), {
      dataTransfer: transfer({ 'text/plain': 't2' }),
    });
    fireEvent(column, over);
    fireEvent.drop(column, { dataTransfer: transfer({ 'text/plain': 't2' }) });
    expect(onDropInside).toHaveBeenCalledWith('t2', 0);
  });
});

describe('BoardColumn drawing only its first items for now', () => {
  const items = [...many(8), ...many(2, { taskState: 'done' }).map((t) => ({ ...t, id: `done-${t.id}` }))];
  const overdue = [makeTask({ id: 'late', title: '逾期的', dueDate: '2026-01-01T10:00:00.000Z' })];
  const more = () => screen.queryByRole('button', { name: /查看更多/ });

  // Name, page size, how many to draw, then the cards drawn and whether the more button, the done
  // section and the overdue box are there. A section shows once all before it is drawn.
  it.each<[string, number | undefined, number, number, boolean, boolean, boolean]>([
    ['cut in the open run: nothing after it yet', undefined, 3, 3, false, false, false],
    ['enough for every item', undefined, 10, 11, false, true, true],
    ['a paged run drawn whole, its more button with it', 5, 5, 5, true, true, false],
    ['a paged run cut short: no more button yet', 5, 4, 4, false, false, false],
    ['no limit', 5, Infinity, 8, true, true, true],
  ])('%s', (_name, pageSize, drawLimit, cards, hasMore, hasDone, hasOverdue) => {
    render(<BoardColumn title="今天" items={items} overdueItems={overdue} overdueTotal={1} pageSize={pageSize} drawLimit={drawLimit} />);
    expect(screen.getAllByRole('article')).toHaveLength(cards);
    expect(!!more()).toBe(hasMore);
    expect(!!screen.queryByRole('button', { name: /已完成/ })).toBe(hasDone);
    expect(!!screen.queryByRole('group', { name: '已逾期' })).toBe(hasOverdue);
  });
});
