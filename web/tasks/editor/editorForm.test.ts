import { describe, expect, it } from 'vitest';
import { pickerValueFromIso } from '../../components/DateTimePicker/value';
import { local, makeTask } from '../../lib/testing/taskFixture';
import {
  createForm,
  deriveDurationChoice,
  durationToSave,
  formForEditing,
  formFromTask,
  ruleToSave,
  titleToSave,
  updateFields,
  validateForm,
  withDurationChoice,
  withStart,
  withTag,
  parsedTimesHint,
  withParsedTimes,
  withTaskState,
  type DurationChoice,
  type EditorForm,
} from './editorForm';
import type { DatedTaskInput } from '../../lib/dateParsing/parseNaturalDate';

const form = (change: Partial<EditorForm> = {}): EditorForm => ({ ...createForm('', ''), title: '任务', ...change });

describe('validation', () => {
  it.each([
    ['an empty title', { title: '   ' }, { title: '任务标题不能为空' }],
    ['a title of 201 characters', { title: 'a'.repeat(201) }, { title: '标题不能超过200个字符' }],
    ['a title of 200 characters', { title: 'a'.repeat(200) }, {}],
    [
      'a due before the start',
      { durationChoice: 'custom' as const, start: '2026-12-16T10:00', due: '2026-12-16T09:00' },
      { due: '截止时间不能早于开始时间' },
    ],
    [
      'a daily task across days',
      { recurrenceOn: true, freq: 'daily' as const, start: '2026-12-16T22:00', due: '2026-12-17T01:00' },
      { recurrence: '跨天任务不能按天重复' },
    ],
    ['a recurring task without times', { recurrenceOn: true, freq: 'weekly' as const }, { recurrence: '重复任务必须同时设置开始时间和截止时间' }],
  ])('refuses %s', (_case, change, errors) => {
    expect(validateForm(form(change))).toEqual(errors);
  });
});

describe('linked start, duration and due', () => {
  it.each([
    ['a new start moves the due by the chosen minutes', withStart(form({ durationChoice: 60 }), '2026-12-16T09:15'), '2026-12-16T10:15'],
    ['a start across midnight', withStart(form({ durationChoice: 120 }), '2026-12-16T23:30'), '2026-12-17T01:30'],
    ['a custom choice keeps the due', withStart(form({ durationChoice: 'custom', due: '2026-12-20T08:00' }), '2026-12-16T09:00'), '2026-12-20T08:00'],
    ['an emptied start keeps the due', withStart(form({ start: '2026-12-16T09:00', due: '2026-12-16T10:00' }), ''), '2026-12-16T10:00'],
    ['a preset sets the due from the start', withDurationChoice(form({ start: '2026-12-16T09:00' }), 30), '2026-12-16T09:30'],
    ['"custom" leaves the due', withDurationChoice(form({ start: '2026-12-16T09:00', due: '2026-12-16T10:00' }), 'custom'), '2026-12-16T10:00'],
  ])('%s', (_case, result, due) => {
    expect(result.due).toBe(due);
  });

  it.each([
    ['neither time', {}, 60],
    ['a due only', { dueDate: local(2026, 12, 16, 10) }, 'custom'],
    ['a start only', { startDate: local(2026, 12, 16, 10) }, 60],
    ['a preset span', { startDate: local(2026, 12, 16, 10), dueDate: local(2026, 12, 16, 12) }, 120],
    ['a span off the presets with a preset duration', { startDate: local(2026, 12, 16, 10), dueDate: local(2026, 12, 16, 10, 50), duration: 30 }, 30],
    ['a span off the presets', { startDate: local(2026, 12, 16, 10), dueDate: local(2026, 12, 16, 10, 50) }, 'custom'],
  ])('derives the duration choice from %s', (_case, dates, choice) => {
    expect(deriveDurationChoice(makeTask(dates))).toBe(choice);
  });

  it.each([
    [{ durationChoice: 30 as const }, 30],
    [{ durationChoice: 'custom' as const, start: '2026-12-16T09:00', due: '2026-12-16T09:50' }, 50],
    [{ durationChoice: 'custom' as const, start: '2026-12-16T09:00', due: '2026-12-17T09:01' }, null],
    [{ durationChoice: 'custom' as const, start: '', due: '2026-12-17T09:00' }, null],
  ])('saves the duration of %j as %j', (change, minutes) => {
    expect(durationToSave(form(change))).toBe(minutes);
  });
});

describe('title to save', () => {
  it.each([
    ['明天下午3点开会', '开会'],
    ['  写周报  ', '写周报'],
    ['明天', '明天'],
  ])('%j is saved as %j', (typed, saved) => {
    expect(titleToSave(typed)).toBe(saved);
  });
});

describe('weekly weekday rule', () => {
  it.each([
    ['Monday', '2026-12-14T09:00', [0]],
    ['Wednesday', '2026-12-16T09:00', [2]],
    ['Sunday', '2026-12-20T09:00', [6]],
  ])('a start on %s gives its weekday', (_day, start, byweekday) => {
    expect(ruleToSave(form({ recurrenceOn: true, freq: 'weekly', start }))).toEqual({ freq: 'weekly', interval: 1, byweekday });
  });

  it('keeps the weekday list on a second save, even after the start moved', () => {
    const first = ruleToSave(form({ recurrenceOn: true, freq: 'weekly', start: '2026-12-20T09:00' }));
    const saved = makeTask({ recurrenceRule: first, startDate: local(2026, 12, 16, 9), dueDate: local(2026, 12, 16, 10) });
    expect(ruleToSave(formFromTask(saved))).toEqual({ freq: 'weekly', interval: 1, byweekday: [6] });
  });

  it('leaves byweekday out of other frequencies and of a weekly rule without start', () => {
    expect(ruleToSave(form({ recurrenceOn: true, freq: 'monthly', start: '2026-12-16T09:00' }))).toEqual({ freq: 'monthly', interval: 1 });
    expect(ruleToSave(form({ recurrenceOn: true, freq: 'weekly' }))).toEqual({ freq: 'weekly', interval: 1 });
  });
});

describe('recurrence end', () => {
  it('sends only the title when only the title changes, so the end, count, until and interval stay', () => {
    const task = makeTask({
      title: '晨跑',
      startDate: local(2026, 12, 16, 7),
      dueDate: local(2026, 12, 16, 8),
      recurrenceRule: { freq: 'daily', interval: 2, until: '2027-03-01T00:00:00.000Z', count: 30 },
      recurrenceEnd: '2027-03-01T00:00:00.000Z',
      recurrenceCount: 30,
    });
    // Left out, the service keeps them as they are.
    expect(updateFields({ ...formFromTask(task), title: '晨跑五公里' }, formFromTask(task))).toEqual({ title: '晨跑五公里' });
  });

  it('sends no end when recurrence is switched off', () => {
    const task = makeTask({ recurrenceRule: { freq: 'daily' }, recurrenceEnd: '2027-03-01T00:00:00.000Z' });
    const fields = updateFields({ ...formFromTask(task), recurrenceOn: false }, formFromTask(task));
    expect(fields).toEqual({ recurrenceRule: null, recurrenceEnd: null });
  });
});

describe('state and completion time', () => {
  const now = new Date('2026-12-16T02:30:00.000Z');
  const done = makeTask({ taskState: 'done', completedAt: '2026-12-15T08:00:12.345Z', dueDate: local(2026, 12, 15, 18) });
  const open = makeTask({ taskState: 'todo', dueDate: local(2026, 12, 15, 18) });

  it.each([
    ['done → in progress', done, { taskState: 'in_progress' as const, completedAt: '' }, { taskState: 'in_progress', completedAt: null }],
    ['open → done with a completion time', open, { taskState: 'done' as const, completedAt: '2026-12-14T09:00' }, { taskState: 'done', completedAt: local(2026, 12, 14, 9) }],
    ['open → done without a completion time', open, { taskState: 'done' as const, completedAt: '' }, { taskState: 'done', completedAt: now.toISOString() }],
    ['done with a new completion time', done, { completedAt: '2026-12-14T09:00' }, { completedAt: local(2026, 12, 14, 9) }],
  ])('%s', (_case, task, change, expected) => {
    expect(updateFields({ ...formFromTask(task), ...change }, formFromTask(task), now)).toMatchObject(expected);
  });

  it.each([
    ['an untouched done task keeps its stored seconds', done],
    ['an unchanged open state', open],
  ])('sends neither state nor completion time for %s', (_case, task) => {
    const fields = updateFields(formFromTask(task), formFromTask(task), now);
    expect(fields).not.toHaveProperty('taskState');
    expect(fields).not.toHaveProperty('completedAt');
  });

  it.each([
    ['fills an empty completion time from the task’s completion', makeTask({ completedAt: local(2026, 12, 1, 8) }), pickerValueFromIso(local(2026, 12, 1, 8))],
    ['else from its due time', makeTask({ dueDate: local(2026, 12, 2, 18) }), '2026-12-02T18:00'],
  ])('choosing done %s', (_case, task, completedAt) => {
    expect(withTaskState({ ...formFromTask(task), completedAt: '' }, 'done', task).completedAt).toBe(completedAt);
  });

  it('choosing another state empties the completion time', () => {
    expect(withTaskState(formFromTask(done), 'review', done).completedAt).toBe('');
  });
});

describe('tags', () => {
  const ten = Array.from({ length: 10 }, (_, i) => `标签${i}`);
  it.each([
    ['a new tag is added trimmed', ['工作'], ' 学习 ', ['工作', '学习']],
    ['a duplicate is not added', ['工作'], '工作', ['工作']],
    ['an empty text is not added', ['工作'], '   ', ['工作']],
    ['an eleventh tag is not added', ten, '多余', ten],
  ])('%s', (_case, tags, typed, expected) => {
    expect(withTag(tags, typed)).toEqual(expected);
  });
});

describe('checklist', () => {
  const item = { id: 'c1', text: '准备材料', checked: false, order: 0 };
  it.each([
    ['an emptied checklist is cleared', makeTask({ checklist: [item] }), [], { checklist: null }],
    ['a changed checklist is sent', makeTask({ checklist: [item] }), [{ ...item, checked: true }], { checklist: [{ ...item, checked: true }] }],
  ])('%s', (_case, task, checklist, expected) => {
    expect(updateFields({ ...formFromTask(task), checklist }, formFromTask(task))).toMatchObject(expected);
  });

  it.each([
    ['an empty checklist the task never had', makeTask({ checklist: null })],
    ['an unchanged checklist', makeTask({ checklist: [item] })],
  ])('leaves out %s', (_case, task) => {
    expect(updateFields(formFromTask(task), formFromTask(task))).not.toHaveProperty('checklist');
  });
});

describe('a save sends only what the user changed', () => {
  const task = makeTask({
    title: '写周报',
    importance: 'low',
    startDate: local(2026, 12, 18, 9),
    dueDate: local(2026, 12, 18, 10),
    tags: ['工作'],
    description: '本周进展',
  });
  const loaded = formFromTask(task);

  it.each([
    ['nothing', {}, {}],
    ['the title', { title: '写月报' }, { title: '写月报' }],
    ['the importance', { importance: 'high' as const }, { importance: 'high' }],
    ['the tags', { tags: ['工作', '周五'] }, { tags: ['工作', '周五'] }],
    ['an emptied description', { description: '  ' }, { description: null }],
    ['the start, which moves the due with it', withStart(loaded, '2026-12-19T09:00'), { startDate: local(2026, 12, 19, 9), dueDate: local(2026, 12, 19, 10) }],
  ])('%s', (_case, change, expected) => {
    expect(updateFields({ ...loaded, ...change }, loaded)).toEqual(expected);
  });

  it('puts back nothing another device changed while the editor was open', () => {
    // The store now holds the other device's importance; the form still shows what it loaded.
    const fields = updateFields({ ...loaded, title: '写周报（终稿）' }, loaded);
    expect(fields).toEqual({ title: '写周报（终稿）' });
  });
});

describe('a repeating task made with a start only', () => {
  // What the quick-create bar made of "每天下午3点锻炼" before it gave repeating tasks a due time.
  const task = makeTask({ title: '锻炼', startDate: local(2026, 12, 18, 15), dueDate: null, duration: null, recurrenceRule: { freq: 'daily', interval: 1 } });

  it('is shown with the due time its duration implies, and can be saved as it stands', () => {
    const form = formForEditing(task);
    expect(form.due).toBe('2026-12-18T16:00');
    expect(validateForm(form)).toEqual({});
    expect(updateFields({ ...form, title: '晨练' }, formFromTask(task))).toEqual({ title: '晨练', dueDate: local(2026, 12, 18, 16) });
  });

  it('uses its own duration when it has one', () => {
    expect(formForEditing({ ...task, duration: 30 }).due).toBe('2026-12-18T15:30');
  });
});

describe('times read from the title', () => {
  const base = createForm('2026-12-16T10:00', 'list');
  const iso = (text: string) => new Date(text).toISOString();

  it.each<[what: string, parsed: DatedTaskInput, start: string, due: string, choice: DurationChoice, hint: string]>([
    ['a start keeps the chosen duration', { title: 't', startDate: iso('2026-12-17T15:00'), isRecurring: false },
      '2026-12-17T15:00', '2026-12-17T16:00', 60, '识别到时间：2026-12-17 15:00'],
    ['a range of a preset’s length takes the preset', { title: 't', startDate: iso('2026-12-17T09:00'), dueDate: iso('2026-12-17T11:00'), isRecurring: false },
      '2026-12-17T09:00', '2026-12-17T11:00', 120, '识别到时间：2026-12-17 09:00 – 11:00'],
    ['another range is custom, and names both days', { title: 't', startDate: iso('2026-12-16T22:00'), dueDate: iso('2026-12-18T22:00'), isRecurring: false },
      '2026-12-16T22:00', '2026-12-18T22:00', 'custom', '识别到时间：2026-12-16 22:00 – 2026-12-18 22:00'],
    ['a deadline clears the start', { title: 't', startDate: null, dueDate: iso('2026-12-23T18:00'), isRecurring: false },
      '', '2026-12-23T18:00', 'custom', '识别到截止时间：2026-12-23 18:00'],
    ['a repetition is named', { title: 't', startDate: iso('2026-12-17T09:00'), dueDate: iso('2026-12-17T10:00'), isRecurring: true, recurrencePattern: 'daily' },
      '2026-12-17T09:00', '2026-12-17T10:00', 60, '识别到时间：2026-12-17 09:00 – 10:00 · 每天重复'],
  ])('%s', (_what, parsed, start, due, choice, hint) => {
    expect(withParsedTimes(base, parsed)).toMatchObject({ start, due, durationChoice: choice });
    expect(parsedTimesHint(parsed)).toBe(hint);
  });
});
