import { describe, expect, it } from 'vitest';
import { local } from '../../lib/testing/taskFixture';
import { countdownText, dateLabel } from './labels';

const now = new Date(2026, 2, 3, 8, 0);

describe('dateLabel', () => {
  it.each([
    ['due today only', null, local(2026, 3, 3, 9, 5), '09:05'],
    ['due tomorrow only', null, local(2026, 3, 4, 18, 30), '18:30'],
    ['due the day after tomorrow', null, local(2026, 3, 5, 9, 0), '后天'],
    ['due in five days', null, local(2026, 3, 8, 9, 0), '3月8日'],
    ['start today only', local(2026, 3, 3, 14, 0), null, '14:00 开始'],
    ['start later only', local(2026, 3, 9, 14, 0), null, '3月9日 开始'],
    ['same day today', local(2026, 3, 3, 9, 0), local(2026, 3, 3, 10, 30), '09:00 ~ 10:30'],
    ['same day later', local(2026, 3, 10, 9, 0), local(2026, 3, 10, 10, 30), '3月10日'],
    ['different days', local(2026, 3, 3, 9, 0), local(2026, 3, 5, 10, 0), '3月3日 - 3月5日'],
    ['start equal to due today', local(2026, 3, 3, 18, 27), local(2026, 3, 3, 18, 27), '18:27'],
    ['start equal to due the day after tomorrow', local(2026, 3, 5, 18, 27), local(2026, 3, 5, 18, 27), '后天'],
    ['neither', null, null, null],
  ])('%s', (_name, startDate, dueDate, expected) => {
    expect(dateLabel({ startDate, dueDate }, now)).toBe(expected);
  });
});

describe('countdownText', () => {
  const minutes = (n: number) => n * 60_000;
  it.each([
    [minutes(90), '还剩1小时'],
    [minutes(50), '还剩50分钟'],
    [minutes(30 * 60), '还剩1天6小时'],
    [-minutes(120), '超期2小时'],
    [-minutes(30 * 60), '超期2天'],
    [0, '超期0小时'],
  ])('%d ms → %s', (remaining, expected) => {
    expect(countdownText(remaining)).toBe(expected);
  });
});
