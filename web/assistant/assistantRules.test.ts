import { describe, expect, it } from 'vitest';
import { classifyIntent, extractDraft, layoutSubtasks } from './assistantRules';

describe('classifyIntent', () => {
  it.each([
    ['帮我拆分一下再安排', 'breakdown'],
    ['把它拆了', 'breakdown'],
    ['Break Down the launch', 'breakdown'],
    ['今天怎么安排', 'schedule'],
    ['give me an explanation', 'schedule'],
    ['PLAN', 'schedule'],
    ['明天下午3点开会', 'parse'],
  ])('%s → %s', (text, intent) => {
    expect(classifyIntent(text)).toBe(intent);
  });
});

describe('extractDraft', () => {
  it.each([
    ['whole JSON', '  {"title":"A","tags":[]} ', { title: 'A', tags: [] }],
    ['a sentence then an object', '好的，这是任务：{"title":"B"}', { title: 'B' }],
    ['two objects, the later wins', '{"title":"C"} 或者 {"title":"D"}', { title: 'D' }],
    ['a fenced json block', '说明\n```json\n{"title":"E"}\n```\n{"title":"F"}', { title: 'E' }],
    ['an untitled object after a titled one', '{"title":"G"} {"note":1}', { title: 'G' }],
    ['nested objects', '前言 {"title":"H","meta":{"a":1}}', { title: 'H', meta: { a: 1 } }],
  ])('%s', (_name, text, draft) => {
    expect(extractDraft(text)).toEqual(draft);
  });

  it.each(['', '   ', '没有对象', '{"name":"x"}', '{"title":'])('finds nothing in %j', (text) => {
    expect(extractDraft(text)).toBeNull();
  });
});

describe('layoutSubtasks', () => {
  const at = (day: number, hour: number, minute = 0) => new Date(2026, 11, day, hour, minute, 0, 0);
  const local = (slots: ReturnType<typeof layoutSubtasks>) =>
    slots.map(({ startDate, dueDate }) => [startDate.getTime(), dueDate.getTime()]);

  it('lays A (30) and B (120) out backwards from a 10:00 due time across the previous day', () => {
    expect(local(layoutSubtasks(at(17, 10), [30, 120]))).toEqual([
      [at(16, 15, 30).getTime(), at(16, 16).getTime()],
      [at(16, 16).getTime(), at(17, 10).getTime()],
    ]);
  });

  it('snaps a due time after the window to 17:00 and one before it to 17:00 the day before', () => {
    expect(local(layoutSubtasks(at(17, 20, 30), [30]))).toEqual([[at(17, 16, 30).getTime(), at(17, 17).getTime()]]);
    expect(local(layoutSubtasks(at(17, 8), [30]))).toEqual([[at(16, 16, 30).getTime(), at(16, 17).getTime()]]);
  });

  it('gives a subtask without duration (or 0) an hour', () => {
    expect(local(layoutSubtasks(at(17, 12), [undefined, 0]))).toEqual([
      [at(17, 10).getTime(), at(17, 11).getTime()],
      [at(17, 11).getTime(), at(17, 12).getTime()],
    ]);
  });
});
