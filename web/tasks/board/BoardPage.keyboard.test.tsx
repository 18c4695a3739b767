import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { envelope, fetchDouble } from '../../lib/testing/fetchDouble';
import { makeTask, titled } from '../../lib/testing/taskFixture';
import type { Task } from '../../lib/tasks/types';
import { useTaskStore } from '../taskStore';
import { BoardPage } from './BoardPage';

const initial = useTaskStore.getState();
const at = (daysFromToday: number, hour: number) => {
  const d = new Date();
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + daysFromToday, hour).toISOString();
};

// 今天: three open cards and a done one; 明天: empty; 最近7天: one card and one in its overdue box;
// 更远: two cards.
const board = (): Task[] => [
  makeTask({ id: 'a0', title: '今天一', dueDate: at(0, 20), order: 0 }),
  makeTask({ id: 'a1', title: '今天二', dueDate: at(0, 21), order: 1 }),
  makeTask({ id: 'a2', title: '今天三', dueDate: at(0, 22), order: 2 }),
  makeTask({ id: 'a3', title: '今天完成', dueDate: at(0, 23), order: 3, taskState: 'done', completedAt: new Date().toISOString() }),
  makeTask({ id: 'c0', title: '三天后', dueDate: at(3, 9), order: 0 }),
  makeTask({ id: 'o0', title: '昨天的', dueDate: at(-1, 9), order: 0 }),
  makeTask({ id: 'd0', title: '很久以后一', dueDate: at(20, 9), order: 0 }),
  makeTask({ id: 'd1', title: '很久以后二', dueDate: at(21, 9), order: 1 }),
];

const card = (id: string) => {
  const found = document.querySelector<HTMLElement>(`article[data-task-id="${id}"]`);
  if (!found) throw new Error(`no card ${id}`);
  return found;
};
const focusedCard = () => (document.activeElement instanceof HTMLElement ? (document.activeElement.dataset.taskId ?? null) : null);
const tabStops = () => [...document.querySelectorAll<HTMLElement>('article[data-task-id][tabindex="0"]')].map((c) => c.dataset.taskId);
const focus = (id: string) => act(() => card(id).focus());

let requests: ReturnType<typeof fetchDouble>['requests'];
beforeEach(() => {
  const double = fetchDouble(() => envelope([]));
  requests = double.requests;
  vi.stubGlobal('fetch', double.fetch);
});
afterEach(() => {
  useTaskStore.setState(initial, true);
  delete window.electronAPI;
});

function renderBoard(tasks: Task[] = board()) {
  useTaskStore.setState({ tasks });
  render(<BoardPage />);
  return userEvent.setup();
}

describe('BoardPage from the keyboard: moving between cards', () => {
  // Name, the card focused, the key, the card focused afterwards.
  it.each([
    ['down within a column', 'a0', '{ArrowDown}', 'a1'],
    ['down from the open cards onto the done ones', 'a2', '{ArrowDown}', 'a3'],
    ['down at the last card stays', 'a3', '{ArrowDown}', 'a3'],
    ['up within a column', 'a2', '{ArrowUp}', 'a1'],
    ['up at the first card stays', 'a0', '{ArrowUp}', 'a0'],
    ['Home: the first card of the column', 'a2', '{Home}', 'a0'],
    ['End: the last card of the column', 'a0', '{End}', 'a3'],
    ['right over an empty column, at the same place', 'a0', '{ArrowRight}', 'c0'],
    ['right from lower than the next column goes: its last card', 'a3', '{ArrowRight}', 'o0'],
    ['left over an empty column', 'c0', '{ArrowLeft}', 'a0'],
    ['left from the overdue box keeps the place', 'o0', '{ArrowLeft}', 'a1'],
    ['right into the last column', 'o0', '{ArrowRight}', 'd1'],
    ['right at the last column stays', 'd1', '{ArrowRight}', 'd1'],
    ['left at the first column stays', 'a1', '{ArrowLeft}', 'a1'],
  ])('%s', async (_name, from, key, to) => {
    const user = renderBoard();
    await focus(from);
    await user.keyboard(key);
    expect(focusedCard()).toBe(to);
    expect(tabStops()).toEqual([to]);
  });

  it('is one tab stop: the first card at first, then the card last focused; Tab leaves the board', async () => {
    const user = renderBoard();
    expect(tabStops()).toEqual(['a0']);
    await focus('a0');
    await user.keyboard('{ArrowRight}{ArrowDown}');
    expect(focusedCard()).toBe('o0');

    await user.click(screen.getByRole('textbox', { name: '搜索任务' }));
    for (let i = 0; i < 20 && focusedCard() === null; i++) await user.tab();
    expect(focusedCard()).toBe('o0');

    await user.tab();
    expect(document.activeElement?.closest('.board__columns')).toBeNull();
    await user.tab({ shift: true });
    expect(focusedCard()).toBe('o0');
  });

  it('keeps the tab stop on a card that is there when the one holding it goes', async () => {
    const user = renderBoard();
    await focus('c0');
    await user.click(screen.getByRole('textbox', { name: '搜索任务' }));
    act(() => useTaskStore.setState(({ tasks }) => ({ tasks: tasks.filter((t) => t.id !== 'c0') })));
    await waitFor(() => expect(tabStops()).toEqual(['a0']));
  });
});

describe('BoardPage from the keyboard: actions on the focused card', () => {
  it('Enter opens the editor on the task, and the instance dialog on a recurring one', async () => {
    const user = renderBoard([...board(), makeTask({ id: 'r', title: '晨跑', dueDate: at(0, 23), recurrenceRule: { freq: 'daily' }, order: 9 })]);
    await focus('a1');
    await user.keyboard('{Enter}');
    expect(useTaskStore.getState()).toMatchObject({ selectedTaskId: 'a1', isEditModalOpen: true });

    act(() => useTaskStore.setState({ isEditModalOpen: false }));
    await focus('r');
    await user.keyboard('{Enter}');
    expect(screen.getByRole('dialog', { name: '周期任务详情' })).toBeTruthy();
  });

  it('Space completes the task and moves focus to the next card; on a done card it reopens it and focus follows', async () => {
    const user = renderBoard();
    await focus('a1');
    await user.keyboard(' ');
    expect(focusedCard()).toBe('a2');
    await waitFor(() => expect(useTaskStore.getState().getTaskById('a1')?.taskState).toBe('done'));
    const today = screen.getByRole('region', { name: '今天' });
    expect(within(within(today).getByRole('list', { name: '已完成' })).getAllByRole('article').map((c) => c.dataset.taskId)).toContain('a1');
    expect(focusedCard()).toBe('a2');

    await focus('a3');
    await user.keyboard(' ');
    await waitFor(() => expect(useTaskStore.getState().getTaskById('a3')?.taskState).toBe('todo'));
    await waitFor(() => expect(card('a3').closest('[aria-label="待完成"]')).not.toBeNull());
    expect(focusedCard()).toBe('a3');
  });

  it.each(['{Delete}', '{Backspace}'])('%s asks first; cancelled, focus is back on the card; confirmed, on the next one', async (key) => {
    const user = renderBoard();
    await focus('a1');
    await user.keyboard(key);
    const dialog = await screen.findByRole('dialog', { name: '删除任务' });
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: '删除任务' })).toBeNull();
    expect(focusedCard()).toBe('a1');

    await user.keyboard(key);
    const again = await screen.findByRole('dialog', { name: '删除任务' });
    expect(again).not.toBe(dialog);
    await waitFor(() => expect(document.activeElement).toBe(within(again).getByRole('button', { name: '确定' })));
    await user.keyboard('{Enter}');
    await waitFor(() => expect(useTaskStore.getState().getTaskById('a1')).toBeUndefined());
    await waitFor(() => expect(focusedCard()).toBe('a2'));
    expect(tabStops()).toEqual(['a2']);
  });

  it('deleting the last card of a column moves focus to the one before it', async () => {
    const user = renderBoard();
    await focus('d1');
    await user.keyboard('{Delete}');
    await screen.findByRole('dialog', { name: '删除任务' });
    await waitFor(() => expect(document.activeElement?.textContent).toBe('确定'));
    await user.keyboard('{Enter}');
    await waitFor(() => expect(focusedCard()).toBe('d0'));
  });

  it('P pins the task to the desktop, and again unpins it', async () => {
    const pinned = new Set<string>();
    const toggleStickyWindow = vi.fn(async (id: string) => (pinned.has(id) ? pinned.delete(id) : pinned.add(id)));
    window.electronAPI = { toggleStickyWindow, isStuck: (id: string) => pinned.has(id) } as never;
    const user = renderBoard();
    await focus('c0');
    expect(card('c0').title).toContain('P 贴到桌面');
    await user.keyboard('p');
    expect(toggleStickyWindow).toHaveBeenCalledWith('c0');
    await waitFor(() => expect(card('c0').title).toContain('P 从桌面撕下'));
    expect(focusedCard()).toBe('c0');
    await user.keyboard('P');
    expect(toggleStickyWindow.mock.calls).toEqual([['c0'], ['c0']]);
  });
});

describe('BoardPage from the keyboard: keys that belong to something else', () => {
  it('typing in the search field moves, opens and changes nothing', async () => {
    const toggleStickyWindow = vi.fn(async () => true);
    window.electronAPI = { toggleStickyWindow, isStuck: () => false } as never;
    const user = renderBoard();
    await focus('a0');
    const search = screen.getByRole('textbox', { name: '搜索任务' });
    await user.click(search);
    await user.keyboard('p ?{ArrowDown}{Enter}{Backspace}{Delete}');
    expect(search).toHaveProperty('value', 'p ');
    expect(document.activeElement).toBe(search);
    expect(useTaskStore.getState().isEditModalOpen).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(toggleStickyWindow).not.toHaveBeenCalled();
  });

  it("Space on a card's own check box toggles it once and opens nothing", async () => {
    const user = renderBoard();
    const box = within(card('a0')).getByRole('checkbox');
    await act(() => box.focus());
    await user.keyboard(' ');
    // The card's own keys would also have moved focus on to the next card.
    expect(focusedCard()).toBeNull();
    await waitFor(() => expect(useTaskStore.getState().getTaskById('a0')?.taskState).toBe('done'));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(useTaskStore.getState().getTaskById('a0')?.taskState).toBe('done');
    expect(requests.filter((r) => r.url.endsWith('/tasks/a0'))).toHaveLength(1);
    expect(useTaskStore.getState().isEditModalOpen).toBe(false);
  });

  it('a recurring item takes no Space, P or Delete', async () => {
    const toggleStickyWindow = vi.fn(async () => true);
    window.electronAPI = { toggleStickyWindow, isStuck: () => false } as never;
    const user = renderBoard([makeTask({ id: 'r', title: '晨跑', dueDate: at(0, 23), recurrenceRule: { freq: 'daily' } })]);
    await focus('r');
    await user.keyboard(' p{Delete}');
    expect(useTaskStore.getState().getTaskById('r')?.taskState).toBe('todo');
    expect(toggleStickyWindow).not.toHaveBeenCalled();
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('BoardPage keyboard help', () => {
  it('"?" opens the sheet of keys; Escape closes it and focus goes back to the card', async () => {
    const user = renderBoard();
    await focus('a2');
    await user.keyboard('?');
    const sheet = screen.getByRole('dialog', { name: '键盘快捷键' });
    for (const action of ['打开任务', '完成任务，或标记为未完成', '贴到桌面，或从桌面撕下', '删除任务（先确认）']) {
      expect(within(sheet).getByText(action)).toBeTruthy();
    }
    await waitFor(() => expect(sheet.contains(document.activeElement)).toBe(true));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: '键盘快捷键' })).toBeNull();
    expect(focusedCard()).toBe('a2');
  });

  it('opens from anywhere on the page but not over another dialog', async () => {
    const user = renderBoard();
    await user.keyboard('?');
    expect(screen.getByRole('dialog', { name: '键盘快捷键' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: '关闭' }));
    expect(screen.queryByRole('dialog', { name: '键盘快捷键' })).toBeNull();

    await focus('a0');
    await user.keyboard('{Delete}');
    await screen.findByRole('dialog', { name: '删除任务' });
    await user.keyboard('?');
    expect(screen.queryByRole('dialog', { name: '键盘快捷键' })).toBeNull();
  });
});

describe('a column drawer from the keyboard', () => {
  it('moves between its cards with the arrows, opens one with Enter and completes one with Space', async () => {
    const later = Array.from({ length: 7 }, (_, i) => makeTask({ id: `l${i}`, title: `远期${i}`, dueDate: at(20 + i, 9), order: i }));
    const user = renderBoard(later);
    await user.click(screen.getByRole('button', { name: '查看更多（还有2条）' }));
    const drawer = screen.getByRole('dialog', { name: '更远 — 待完成任务' });
    const cards = within(drawer).getAllByRole('article');
    expect(cards.map((c) => c.tabIndex)).toEqual([0, -1, -1, -1, -1, -1, -1]);
    await act(() => cards[0].focus());
    await user.keyboard('{End}{ArrowUp}');
    expect(document.activeElement).toBe(cards[5]);
    await user.keyboard('{Enter}');
    expect(useTaskStore.getState()).toMatchObject({ selectedTaskId: 'l5', isEditModalOpen: true });

    act(() => useTaskStore.setState({ isEditModalOpen: false }));
    await user.keyboard(' ');
    expect(document.activeElement).toBe(cards[6]);
    await waitFor(() => expect(within(drawer).queryByRole('article', { name: titled('远期5') })).toBeNull());
    expect(document.activeElement).toBe(cards[6]);
  });
});
