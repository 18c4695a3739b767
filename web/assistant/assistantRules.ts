// Pure rules of the assistant: which intent a text has, the draft inside a model's answer, and
// where the subtasks of a breakdown go before the parent's due time.

export type Intent = 'parse' | 'breakdown' | 'schedule';

const BREAKDOWN_WORDS = ['拆解', '分解', '拆分', '拆成', '分成', '拆为', '拆', '拆分成', '拆开来', 'break down', '拆分任务', '拆步骤'];
const SCHEDULE_WORDS = ['排程', '安排', '今天怎么过', '今天计划', '今天安排', '帮我排', '排一下', '规划', '日程', '计划一下', 'schedule', 'plan', '今天做什么', '怎么安排'];

/** Plain substring tests on the lower-cased text, the breakdown words first. */
export function classifyIntent(text: string): Intent {
  const lower = text.toLowerCase();
  if (BREAKDOWN_WORDS.some((word) => lower.includes(word))) return 'breakdown';
  if (SCHEDULE_WORDS.some((word) => lower.includes(word))) return 'schedule';
  return 'parse';
}

function titledObject(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) && 'title' in value
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

/**
 * The draft in a streamed answer: the whole text as JSON, else the first ```json block, else the
 * last balanced {...} (scanning from the end) that parses and has a title. Braces inside JSON
 * strings count like any other.
 */
export function extractDraft<T = Record<string, unknown>>(streamed: string): T | null {
  const text = streamed.trim();
  if (!text) return null;
  const whole = titledObject(text);
  if (whole) return whole as T;
  const fence = /```json([\s\S]*?)(```|$)/.exec(text);
  const fenced = fence ? titledObject(fence[1].trim()) : null;
  if (fenced) return fenced as T;
  let depth = 0;
  let end = -1;
  for (let i = text.length - 1; i >= 0; i -= 1) {
    const c = text[i];
    if (c === '}') {
      if (depth === 0) end = i;
      depth += 1;
    } else if (c === '{') {
      depth -= 1;
      if (depth === 0 && end >= 0) {
        const found = titledObject(text.slice(i, end + 1));
        if (found) return found as T;
        end = -1;
      }
    }
  }
  return null;
}

// The working window is 09:00 to 17:00 local time on every day.
const START_HOUR = 9;
const END_HOUR = 17;
const DEFAULT_MINUTES = 60;

const pastWindow = (t: Date) => t.getHours() > END_HOUR || (t.getHours() === END_HOUR && t.getMinutes() > 0);

const dayAt = (t: Date, dayOffset: number, hour: number) =>
  new Date(t.getFullYear(), t.getMonth(), t.getDate() + dayOffset, hour, 0, 0, 0);

function snapEnd(t: Date): Date {
  if (pastWindow(t)) return dayAt(t, 0, END_HOUR);
  if (t.getHours() < START_HOUR) return dayAt(t, -1, END_HOUR);
  return t;
}

function clamp(t: Date): Date {
  if (t.getHours() < START_HOUR) return dayAt(t, 0, START_HOUR);
  if (t.getHours() > END_HOUR) return dayAt(t, 0, END_HOUR);
  return t;
}

function stepBack(from: Date, minutes: number): Date {
  let t = from;
  let n = minutes;
  while (n > 0) {
    if (pastWindow(t)) {
      t = dayAt(t, 0, END_HOUR);
    } else if (t.getHours() < START_HOUR) {
      t = dayAt(t, -1, END_HOUR);
    } else {
      const available = (t.getHours() - START_HOUR) * 60 + t.getMinutes();
      if (n <= available) {
        t = new Date(t.getTime() - n * 60_000);
        n = 0;
      } else {
        n -= available;
        t = dayAt(t, -1, END_HOUR);
      }
    }
  }
  return t;
}

export interface Slot {
  startDate: Date;
  dueDate: Date;
}

/**
 * Lays subtasks (by their durations, in list order) out backwards from the parent's due time,
 * inside the working window: the last one ends at the due time, each earlier one where the next starts.
 */
export function layoutSubtasks(parentDue: Date, durations: (number | null | undefined)[]): Slot[] {
  const slots: Slot[] = new Array(durations.length);
  let cursor = parentDue;
  for (let i = durations.length - 1; i >= 0; i -= 1) {
    const length = durations[i] || DEFAULT_MINUTES;
    const end = snapEnd(cursor);
    const startDate = clamp(stepBack(end, length));
    slots[i] = { startDate, dueDate: clamp(end) };
    cursor = startDate;
  }
  return slots;
}
