import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../lib/account/authStore';
import { envelope, fetchDouble, taskPage } from '../../lib/testing/fetchDouble';
import { makeTask } from '../../lib/testing/taskFixture';
import { useTaskStore } from '../taskStore';
import { TrashPage } from './TrashPage';

const initial = useTaskStore.getState();
const initialAuth = useAuthStore.getState();
beforeEach(() => useAuthStore.setState({ user: { id: 'u1', role: 'USER' } as never }));
afterEach(() => {
  useTaskStore.setState(initial, true);
  useAuthStore.setState(initialAuth, true);
});

function serveTrash(tasks: unknown[]) {
  const double = fetchDouble((r) => (r.method === 'GET' ? taskPage(tasks) : envelope(null)));
  vi.stubGlobal('fetch', double.fetch);
  return double.requests;
}

describe('TrashPage', () => {
  it('waits for a session before asking the service', async () => {
    useAuthStore.setState({ user: null });
    const requests = serveTrash([]);
    render(<TrashPage />);
    await screen.findByText('回收站是空的');
    expect(requests).toEqual([]);
  });

  it('says when the trash is empty', async () => {
    serveTrash([]);
    render(<TrashPage />);
    expect(await screen.findByText('回收站是空的')).toBeTruthy();
  });

  it('lists the service trash, with 未知时间 for a task without deletedAt', async () => {
    serveTrash([makeTask({ id: 'a', title: '旧任务', deletedAt: null })]);
    render(<TrashPage />);
    expect(await screen.findByText('旧任务')).toBeTruthy();
    expect(screen.getByText('删除于 未知时间')).toBeTruthy();
  });

  it('deletes for good at once, without asking', async () => {
    const requests = serveTrash([makeTask({ id: 'a', title: '旧任务', deletedAt: '2026-01-02T03:04:05.000Z' })]);
    render(<TrashPage />);
    await userEvent.click(await screen.findByRole('button', { name: '彻底删除 旧任务' }));
    expect(screen.queryByText('旧任务')).toBeNull();
    expect(requests.at(-1)).toMatchObject({ method: 'DELETE', url: expect.stringContaining('/tasks/a/permanent') });
  });
});
