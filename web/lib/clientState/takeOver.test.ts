import { describe, expect, it } from 'vitest';
import { localClientState } from './backend';
import { RECORD_KEYS } from './clientState';
import { OLD_KEYS, takeOverLocalStorage } from './takeOver';

const envelope = (state: object) => JSON.stringify({ state, version: 0 });
const oldQueue = [
  { id: 'POST--tasks-1-aaaaa', method: 'POST', path: '/tasks', body: { title: '离线新建' }, localId: 'local-1', retryCount: 0, createdAt: 1 },
  { id: 'PATCH--tasks-local-1-2-bbbbb', method: 'PATCH', path: '/tasks/local-1', body: { title: '改名' }, retryCount: 1, createdAt: 2 },
];

function earlierVersion() {
  localStorage.setItem(OLD_KEYS.deviceId, 'dev-old');
  localStorage.setItem(OLD_KEYS.auth, envelope({ user: { id: 'u1', role: 'USER' } }));
  localStorage.setItem(OLD_KEYS.desktop, envelope({ stickyNotes: { t1: { color: '#FEF9C3', alwaysOnTop: true } }, pendingOperations: oldQueue }));
}

describe('taking over what an earlier version kept in local storage', () => {
  it('copies the device id, the user, the pins and the queue as operations with their ids', async () => {
    earlierVersion();
    const state = localClientState('test-state');
    await takeOverLocalStorage(state, localStorage);
    const { records, queue } = await state.load();
    expect(records).toMatchObject({
      [RECORD_KEYS.deviceId]: 'dev-old',
      [RECORD_KEYS.user]: { id: 'u1', role: 'USER' },
      [`${RECORD_KEYS.stickyPrefix}t1`]: { color: '#FEF9C3', alwaysOnTop: true },
    });
    expect(queue).toMatchObject([
      { id: oldQueue[0].id, operation: { kind: 'createTask', localId: 'local-1', body: { title: '离线新建' } }, retryCount: 0 },
      { id: oldQueue[1].id, operation: { kind: 'updateTask', taskId: 'local-1', changes: { title: '改名' } }, retryCount: 1 },
    ]);
    expect(localStorage.getItem(OLD_KEYS.desktop)).toBeNull();
    expect(localStorage.getItem(OLD_KEYS.deviceId)).toBe('dev-old');
  });

  it('cut off and run again, or run by two windows, doubles nothing; a record already kept wins', async () => {
    earlierVersion();
    const state = localClientState('test-state');
    await state.put(RECORD_KEYS.deviceId, 'dev-new');
    await state.append({ id: oldQueue[0].id, operation: { kind: 'createTask', localId: 'local-1', body: { title: '离线新建' } }, retryCount: 0, createdAt: 1 });
    await Promise.all([takeOverLocalStorage(state, localStorage), takeOverLocalStorage(state, localStorage)]);
    const { records, queue } = await state.load();
    expect(records[RECORD_KEYS.deviceId]).toBe('dev-new');
    expect(queue.map((entry) => entry.id)).toEqual(oldQueue.map((op) => op.id));
  });

  it('runs once: values written later by an earlier version started again are not taken', async () => {
    const state = localClientState('test-state');
    await takeOverLocalStorage(state, localStorage);
    earlierVersion();
    await takeOverLocalStorage(state, localStorage);
    expect((await state.load()).queue).toEqual([]);
  });
});
