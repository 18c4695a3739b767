import { describe, expect, it } from 'vitest';
import { isInstanceCompleted, isInstanceSkipped } from './recurringInstances';

describe('instance records', () => {
  const record = (completedAt: string | null, skipped: boolean) => ({ id: 'r', scheduledDate: 'x', completedAt, skipped });
  it.each([
    [record('2026-12-16T02:00:00.000Z', false), true, false],
    [record('2026-12-16T02:00:00.000Z', true), false, true],
    [record(null, true), false, true],
    [record(null, false), false, false],
  ])('%j: completed %s, skipped %s', (r, completed, skipped) => {
    expect(isInstanceCompleted(r)).toBe(completed);
    expect(isInstanceSkipped(r)).toBe(skipped);
  });
});
