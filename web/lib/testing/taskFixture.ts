import { applyCreationDefaults } from '../tasks/records';
import type { Task } from '../tasks/types';

/** A complete open task with no dates, for tests; `overrides` sets what the case is about. */
export function makeTask(overrides: Partial<Task> = {}): Task {
  return {
    ...applyCreationDefaults({ title: '任务' }),
    id: 't1',
    order: 0,
    userId: 'u1',
    createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z',
    ...overrides,
  };
}

/** The ISO text of a local date-time; `day` may run past the month's end or below 1. */
export function local(year: number, month: number, day: number, hour = 0, minute = 0): string {
  return new Date(year, month - 1, day, hour, minute).toISOString();
}

/** Matches the accessible name of a task card with this title, whatever date or state words follow it. */
export function titled(title: string): (name: string) => boolean {
  return (name) => name === title || name.startsWith(`${title}，`);
}
