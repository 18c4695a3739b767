import { describe, expect, it } from 'vitest';
import { applyCreationDefaults, getBaseId, getOccurrenceDate, isVirtualInstance } from './records';

describe('virtual instance ids', () => {
  it.each([
    ['abc', 'abc', false],
    ['abc#3', 'abc', true],
    ['abc#P2', 'abc', true],
    ['local-1#12', 'local-1', true],
  ])('%s has the base id %s', (id, base, virtual) => {
    expect(getBaseId(id)).toBe(base);
    expect(isVirtualInstance(id)).toBe(virtual);
  });
});

describe('getOccurrenceDate', () => {
  it.each([
    [{ startDate: 's', dueDate: 'd' }, 'd'],
    [{ startDate: 's', dueDate: null }, 's'],
    [{ startDate: null, dueDate: null }, null],
  ])('of %j is %j', (item, expected) => {
    expect(getOccurrenceDate(item)).toBe(expected);
  });
});

describe('applyCreationDefaults', () => {
  it('fills every field the body leaves out', () => {
    expect(applyCreationDefaults({ title: '写周报', importance: 'high', tags: ['工作'] })).toEqual({
      title: '写周报', description: null, startDate: null, dueDate: null, duration: null, allDay: false,
      importance: 'high', taskState: 'todo', recurrenceRule: null, recurrenceEnd: null, recurrenceCount: null,
      countdownType: null, countdownEnabled: false, checklist: null, progress: 0, isPinned: false, tags: ['工作'],
      parentId: null, listId: null, completedAt: null, deletedAt: null, aiGenerated: false, aiMetadata: null, source: null,
    });
  });
});
