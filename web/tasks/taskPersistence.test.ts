import { describe, expect, it } from 'vitest';
import { makeTask } from '../lib/testing/taskFixture';
import { restoreTaskState, type PersistedTaskState } from './taskPersistence';

const empty: PersistedTaskState = { tasks: [], lists: [], trashedTasks: [], currentListId: null, searchQuery: '', priorityFilter: null };
const list = { id: 'l1', name: '工作', color: '#000', order: 0, userId: 'guest', createdAt: '' };

describe('restoring the persisted task state', () => {
  it('keeps the records but never the search text or the filter', () => {
    const restored = restoreTaskState(
      { tasks: [makeTask({ id: 'a' })], lists: [list], trashedTasks: [], currentListId: 'l1', searchQuery: '会议', priorityFilter: 'high' },
      empty,
    );
    expect(restored).toMatchObject({ tasks: [{ id: 'a' }], lists: [list], currentListId: 'l1', searchQuery: '', priorityFilter: null });
  });

  it.each([['task-1'], ['task-done']])('discards old sample data (a guest task %s)', (id) => {
    const restored = restoreTaskState(
      { tasks: [makeTask({ id: 'real' }), makeTask({ id, userId: 'guest' })], lists: [list], trashedTasks: [makeTask()], currentListId: 'l1' },
      empty,
    );
    expect(restored).toMatchObject({ tasks: [], lists: [], trashedTasks: [], currentListId: null });
  });

  it('ignores fields of the wrong shape', () => {
    expect(restoreTaskState({ tasks: 'x', currentListId: 7 }, empty)).toEqual(empty);
  });
});
