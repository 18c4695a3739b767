import { addLocalDays, isSameLocalDay, type DateInput } from './dates';
import type { RecurrenceRule } from '../../lib/tasks/types';

export type RecurrenceValidation = { valid: true } | { valid: false; error: string };

/** Whether the task's dates fit its repetition: a task may not span the period it repeats in. */
export function validateRecurrence(
  recurrenceRule: RecurrenceRule | null | undefined,
  startDate: DateInput | null | undefined,
  dueDate: DateInput | null | undefined,
): RecurrenceValidation {
  if (!recurrenceRule) return { valid: true };
  if (startDate == null || startDate === '' || dueDate == null || dueDate === '') {
    return { valid: false, error: '重复任务必须同时设置开始时间和截止时间' };
  }
  const start = new Date(startDate);
  const due = new Date(dueDate);
  switch (recurrenceRule.freq) {
    case 'daily':
      if (!isSameLocalDay(start, due)) return { valid: false, error: '跨天任务不能按天重复' };
      break;
    case 'weekly':
      // Seven local days, so a week that contains a daylight-saving change is still a week.
      if (due >= addLocalDays(start, 7)) return { valid: false, error: '跨周任务不能按周重复' };
      break;
    case 'monthly':
      if (start.getFullYear() !== due.getFullYear() || start.getMonth() !== due.getMonth()) {
        return { valid: false, error: '跨月任务不能按月重复' };
      }
      break;
    case 'yearly':
      if (start.getFullYear() !== due.getFullYear()) return { valid: false, error: '跨年任务不能按年重复' };
      break;
  }
  return { valid: true };
}
