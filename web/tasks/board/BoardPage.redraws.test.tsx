import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { envelope, fetchDouble } from '../../lib/testing/fetchDouble';
import { makeTask } from '../../lib/testing/taskFixture';
import type { Task } from '../../lib/tasks/types';
import { useTaskStore } from '../taskStore';
import { BoardPage } from './BoardPage';

// Every card works out its date label when it is drawn, so counting those calls counts the cards drawn.
const drawn = vi.hoisted(() => ({ cards: 0 }));
vi.mock('./labels', async (importOriginal) => {
  const labels = await importOriginal<typeof import('./labels')>();
  return {
    ...labels,
    dateLabel: (...args: Parameters<typeof labels.dateLabel>) => {
      drawn.cards += 1;
      return labels.dateLabel(...args);
    },
  };
});

const initial = useTaskStore.getState();
const at = (daysFromToday: number, hour: number) => {
  const d = new Date();
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + daysFromToday, hour).toISOString();
};

beforeEach(() => vi.stubGlobal('fetch', fetchDouble(() => envelope([])).fetch));
afterEach(() => useTaskStore.setState(initial, true));

describe('BoardPage draws again only what a change touches', () => {
  const board = () => [
    ...Array.from({ length: 8 }, (_, i) => makeTask({ id: `t${i}`, title: `今天${i}`, dueDate: at(0, 20), order: i })),
    ...Array.from({ length: 8 }, (_, i) => makeTask({ id: `m${i}`, title: `明天${i}`, dueDate: at(1, 9), order: i })),
    makeTask({ id: 'r', title: '晨跑', dueDate: at(0, 21), recurrenceRule: { freq: 'daily' }, order: 20 }),
    makeTask({ id: 'p', title: '搬家', dueDate: at(9, 9), order: 30 }),
    makeTask({ id: 's', title: '打包', parentId: 'p', dueDate: at(9, 10), order: 31 }),
  ];
  const replace = (id: string, changes: Partial<Task>) =>
    useTaskStore.setState(({ tasks }) => ({ tasks: tasks.map((t) => (t.id === id ? { ...t, ...changes } : t)) }));

  it.each<[string, () => void, number]>([
    ['a new title', () => replace('t3', { title: '写月报' }), 1],
    ['moved to another day', () => replace('t3', { dueDate: at(1, 10) }), 1],
    ['done', () => replace('m2', { taskState: 'done', completedAt: new Date().toISOString() }), 1],
    // The parent's subtask badge changes with it.
    ['a subtask done', () => replace('s', { taskState: 'done', completedAt: new Date().toISOString() }), 2],
    ['a new list', () => useTaskStore.setState({ lists: [{ id: 'l', name: '工作', color: '#10B981', order: 0, userId: 'u', createdAt: '' }] }), 0],
    ['a task added far ahead', () => useTaskStore.setState(({ tasks }) => ({ tasks: [...tasks, makeTask({ id: 'x', title: '新任务', dueDate: at(20, 9), order: 40 })] })), 1],
  ])('%s', (_name, change, cards) => {
    useTaskStore.setState({ tasks: board() });
    render(<BoardPage />);
    const before = screen.getAllByRole('article').length;
    drawn.cards = 0;
    act(change);
    expect(drawn.cards).toBe(cards);
    expect(screen.getAllByRole('article').length).toBeGreaterThanOrEqual(before);
  });
});

describe('BoardPage moving focus between cards', () => {
  it('draws again only the card left and the card reached', async () => {
    useTaskStore.setState({ tasks: Array.from({ length: 12 }, (_, i) => makeTask({ id: `t${i}`, title: `今天${i}`, dueDate: at(0, 20), order: i })) });
    render(<BoardPage />);
    const user = userEvent.setup();
    act(() => document.querySelector<HTMLElement>('article[data-task-id="t0"]')?.focus());
    drawn.cards = 0;
    await user.keyboard('{ArrowDown}');
    expect((document.activeElement as HTMLElement).dataset.taskId).toBe('t1');
    expect(drawn.cards).toBe(2);
  });
});
