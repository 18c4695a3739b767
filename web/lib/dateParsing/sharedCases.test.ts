import { afterEach, describe, expect, it, vi } from 'vitest';
import cases from '../../../tests/date-cases.json';
import { isDated, parseTaskInput, type RecurrencePattern } from './parseNaturalDate';

// The table of date cases the service's assistant reads too.

interface Reading {
  title: string;
  start: string | null;
  end?: string;
  due?: string | null;
}

interface DateCase extends Reading {
  input: string;
  now?: string;
  allDay?: boolean;
  repeat?: RecurrencePattern;
  service?: Partial<Reading> & { reason: string };
}

const table = cases as { now: string; cases: DateCase[] };

/** A local time written without a zone. */
function localTime(text: string): Date {
  const parts = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(text);
  if (!parts) throw new Error(`not a local time: ${text}`);
  const [year, month, day, hour, minute, second = '0'] = parts.slice(1).map((part) => part ?? '0');
  return new Date(+year, +month - 1, +day, +hour, +minute, +second);
}

describe('the date cases shared with the assistant (tests/date-cases.json)', () => {
  afterEach(() => vi.useRealTimers());

  it.each(table.cases.map((c) => [c.input, c.now ?? table.now, c] as const))('%s at %s', (input, now, c) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(localTime(now));
    const parsed = parseTaskInput(input);
    expect(parsed).toMatchObject({ title: c.title, startDate: c.start === null ? null : localTime(c.start).toISOString() });
    expect(isDated(parsed) ? (parsed.dueDate ?? null) : null).toBe(c.end === undefined ? null : localTime(c.end).toISOString());
    if (isDated(parsed)) {
      expect(parsed.isRecurring).toBe(c.repeat !== undefined);
      expect(parsed.recurrencePattern).toBe(c.repeat);
    }
  });

  it('says why wherever the assistant differs, and gives its due beside each of its starts', () => {
    for (const c of table.cases) {
      if (c.service) expect(c.service.reason, c.input).toBeTruthy();
      const start = c.service?.start !== undefined ? c.service.start : c.start;
      if (start !== null) expect(c.service?.due ?? c.due, c.input).toBeTruthy();
      // A deadline has a due time and no start; the capture parser gives a repetition a start.
      if (c.start === null && c.end !== undefined) expect(c.repeat, c.input).toBeUndefined();
    }
  });
});
