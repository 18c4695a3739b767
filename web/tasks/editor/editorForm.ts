import { isoFromPickerValue, parsePickerValue, pickerValueFromIso, formatPickerValue } from '../../components/DateTimePicker/value';
import { parseNaturalDate, type DatedTaskInput } from '../../lib/dateParsing/parseNaturalDate';
import { RECURRENCE_FREQ } from '../model/enums';
import { validateRecurrence } from '../model/validation';
import type {
  ChecklistItem,
  Importance,
  RecurrenceFreq,
  RecurrenceRule,
  ReminderType,
  Task,
  TaskStateValue,
  TaskUpdateBody,
} from '../../lib/tasks/types';

export const DURATION_PRESETS = [15, 30, 60, 120, 180] as const;
export type DurationChoice = (typeof DURATION_PRESETS)[number] | 'custom';
export const DURATION_LABELS: Record<string, string> = {
  15: '15分钟',
  30: '30分钟',
  60: '1小时',
  120: '2小时',
  180: '3小时',
  custom: '自定义截止时间',
};

export const MAX_TAGS = 10;
export const MAX_TITLE_LENGTH = 200;

export interface FormReminder {
  type: ReminderType;
  offsetMinutes: number;
}

/** What a loaded rule carries beyond its frequency; kept as loaded when saving. */
export interface RuleRemainder {
  interval?: number;
  byweekday?: number[];
  until?: string;
  count?: number;
}

/** The editor's fields; date-times are picker texts ("YYYY-MM-DDTHH:mm" or empty). */
export interface EditorForm {
  title: string;
  description: string;
  importance: Importance;
  start: string;
  due: string;
  allDay: boolean;
  durationChoice: DurationChoice;
  listId: string;
  tags: string[];
  taskState: TaskStateValue;
  completedAt: string;
  checklist: ChecklistItem[];
  recurrenceOn: boolean;
  freq: RecurrenceFreq;
  ruleRemainder: RuleRemainder | null;
  recurrenceEnd: string | null;
  recurrenceCount: number | null;
  parentId: string | null;
  reminders: FormReminder[];
}

export interface FormErrors {
  title?: string;
  due?: string;
  recurrence?: string;
}

const isPreset = (minutes: number | null | undefined): minutes is (typeof DURATION_PRESETS)[number] =>
  minutes != null && (DURATION_PRESETS as readonly number[]).includes(minutes);

export function createForm(defaultTime: string, listId: string): EditorForm {
  return {
    title: '',
    description: '',
    importance: 'medium',
    start: defaultTime,
    due: defaultTime,
    allDay: false,
    durationChoice: 60,
    listId,
    tags: [],
    taskState: 'todo',
    completedAt: '',
    checklist: [],
    recurrenceOn: false,
    freq: 'daily',
    ruleRemainder: null,
    recurrenceEnd: null,
    recurrenceCount: null,
    parentId: null,
    reminders: [],
  };
}

export function deriveDurationChoice(task: Pick<Task, 'startDate' | 'dueDate' | 'duration'>): DurationChoice {
  if (!task.startDate && !task.dueDate) return 60;
  if (!task.startDate) return 'custom';
  if (!task.dueDate) return isPreset(task.duration) ? task.duration : 60;
  const between = Math.round((Date.parse(task.dueDate) - Date.parse(task.startDate)) / 60000);
  if (isPreset(between)) return between;
  return isPreset(task.duration) ? task.duration : 'custom';
}

function remainderOf(rule: RecurrenceRule): RuleRemainder {
  const remainder: RuleRemainder = {};
  if (rule.interval !== undefined) remainder.interval = rule.interval;
  if (rule.byweekday !== undefined) remainder.byweekday = rule.byweekday;
  if (rule.until !== undefined) remainder.until = rule.until;
  if (rule.count !== undefined) remainder.count = rule.count;
  return remainder;
}

export function formFromTask(task: Task): EditorForm {
  return {
    title: task.title,
    description: task.description ?? '',
    importance: task.importance ?? 'medium',
    start: pickerValueFromIso(task.startDate),
    due: pickerValueFromIso(task.dueDate),
    allDay: Boolean(task.allDay),
    durationChoice: deriveDurationChoice(task),
    listId: task.listId ?? '',
    tags: task.tags ?? [],
    taskState: task.taskState,
    completedAt: pickerValueFromIso(task.completedAt ?? task.dueDate),
    checklist: task.checklist ?? [],
    recurrenceOn: Boolean(task.recurrenceRule),
    freq: task.recurrenceRule?.freq ?? 'daily',
    ruleRemainder: task.recurrenceRule ? remainderOf(task.recurrenceRule) : null,
    recurrenceEnd: task.recurrenceEnd ?? null,
    recurrenceCount: task.recurrenceCount ?? null,
    parentId: task.parentId ?? null,
    reminders: [],
  };
}

/**
 * The form the editor shows for a loaded task. A repeating task needs a due time; one made with a
 * start only (the quick-create bar's "每天下午3点…") gets the one its duration implies, so it can
 * be saved as it stands.
 */
export function formForEditing(task: Task): EditorForm {
  const form = formFromTask(task);
  if (form.recurrenceOn && form.start && !form.due && form.durationChoice !== 'custom') {
    return { ...form, due: plusMinutes(form.start, form.durationChoice) };
  }
  return form;
}

/** Whether the user changed anything since the form was filled. */
export function formChanged(form: EditorForm, filled: EditorForm): boolean {
  const keys = new Set([...Object.keys(form), ...Object.keys(filled)] as Array<keyof EditorForm>);
  return [...keys].some((key) => JSON.stringify(form[key]) !== JSON.stringify(filled[key]));
}

/**
 * The form with the times read from a typed title. A start alone keeps the chosen duration; a range
 * sets start and due (the preset of its length, else "custom"); a deadline sets the due and clears
 * the start.
 */
export function withParsedTimes(form: EditorForm, parsed: DatedTaskInput): EditorForm {
  const start = pickerValueFromIso(parsed.startDate);
  if (!parsed.dueDate) return withStart(form, start);
  const between = parsed.startDate ? Math.round((Date.parse(parsed.dueDate) - Date.parse(parsed.startDate)) / 60000) : null;
  return { ...form, start, due: pickerValueFromIso(parsed.dueDate), durationChoice: isPreset(between) ? between : 'custom' };
}

/** "识别到时间：2026-12-17 09:00", with " – 11:00" for a range; "识别到截止时间：…" for a deadline; and the repetition. */
export function parsedTimesHint(parsed: DatedTaskInput): string {
  const text = (iso: string) => pickerValueFromIso(iso).replace('T', ' ');
  const repeat = parsed.recurrencePattern ? ` · ${RECURRENCE_FREQ[parsed.recurrencePattern].repeat}` : '';
  if (!parsed.startDate) return `识别到截止时间：${text(parsed.dueDate ?? '')}${repeat}`;
  const start = text(parsed.startDate);
  if (!parsed.dueDate) return `识别到时间：${start}${repeat}`;
  const due = text(parsed.dueDate);
  // A range within one day names the day once.
  const end = due.slice(0, 10) === start.slice(0, 10) ? due.slice(11) : due;
  return `识别到时间：${start} – ${end}${repeat}`;
}

/** The picker text `minutes` after a picker text, or empty when there is no start. */
export function plusMinutes(value: string, minutes: number): string {
  const date = parsePickerValue(value);
  return date ? formatPickerValue(new Date(date.getTime() + minutes * 60000)) : '';
}

/** The start change and, unless the due is chosen freely, the due that follows it. */
export function withStart(form: EditorForm, start: string): EditorForm {
  if (form.durationChoice === 'custom' || !start) return { ...form, start };
  return { ...form, start, due: plusMinutes(start, form.durationChoice) };
}

export function withDurationChoice(form: EditorForm, choice: DurationChoice): EditorForm {
  if (choice === 'custom' || !form.start) return { ...form, durationChoice: choice };
  return { ...form, durationChoice: choice, due: plusMinutes(form.start, choice) };
}

/** Choosing "done" fills an empty completion time; any other state empties it. */
export function withTaskState(form: EditorForm, state: TaskStateValue, task: Task | undefined): EditorForm {
  if (state !== 'done') return { ...form, taskState: state, completedAt: '' };
  const completedAt = form.completedAt || pickerValueFromIso(task?.completedAt ?? task?.dueDate) || formatPickerValue(new Date());
  return { ...form, taskState: state, completedAt };
}

/** The tags after adding a typed one; unchanged for an empty, duplicate or eleventh tag. */
export function withTag(tags: string[], typed: string): string[] {
  const tag = typed.trim();
  if (!tag || tags.includes(tag) || tags.length >= MAX_TAGS) return tags;
  return [...tags, tag];
}

export function validateForm(form: EditorForm): FormErrors {
  const errors: FormErrors = {};
  const title = form.title.trim();
  if (!title) errors.title = '任务标题不能为空';
  else if (title.length > MAX_TITLE_LENGTH) errors.title = '标题不能超过200个字符';
  const start = parsePickerValue(form.start);
  const due = parsePickerValue(form.due);
  if (start && due && due < start) errors.due = '截止时间不能早于开始时间';
  if (form.recurrenceOn) {
    const check = validateRecurrence({ freq: form.freq }, isoFromPickerValue(form.start), isoFromPickerValue(form.due));
    if (!check.valid) errors.recurrence = check.error;
  }
  return errors;
}

export function durationToSave(form: EditorForm): number | null {
  if (form.durationChoice !== 'custom') return form.durationChoice;
  const start = parsePickerValue(form.start);
  const due = parsePickerValue(form.due);
  if (!start || !due) return null;
  const minutes = Math.max(0, Math.round((due.getTime() - start.getTime()) / 60000));
  return minutes > 1440 ? null : minutes;
}

/** The trimmed title without its time words, when they leave a different, non-empty title. */
export function titleToSave(title: string): string {
  const trimmed = title.trim();
  const parsed = parseNaturalDate(trimmed);
  return parsed && parsed.text && parsed.text !== trimmed ? parsed.text : trimmed;
}

/** Monday 0 … Sunday 6. */
const mondayFirstWeekday = (date: Date) => (date.getDay() + 6) % 7;

export function ruleToSave(form: EditorForm): RecurrenceRule | null {
  if (!form.recurrenceOn) return null;
  const loaded = form.ruleRemainder;
  const rule: RecurrenceRule = { freq: form.freq, interval: loaded?.interval ?? 1 };
  if (form.freq === 'weekly') {
    const start = parsePickerValue(form.start);
    if (loaded?.byweekday?.length) rule.byweekday = loaded.byweekday;
    else if (start) rule.byweekday = [mondayFirstWeekday(start)];
  }
  if (loaded?.until !== undefined) rule.until = loaded.until;
  if (loaded?.count !== undefined) rule.count = loaded.count;
  return rule;
}

/** The fields both modes save. */
export function commonFields(form: EditorForm) {
  const description = form.description.trim();
  const fields: TaskUpdateBody & { title: string } = {
    title: titleToSave(form.title),
    description: description || null,
    importance: form.importance,
    startDate: isoFromPickerValue(form.start),
    dueDate: isoFromPickerValue(form.due),
    allDay: form.allDay,
    duration: durationToSave(form),
    listId: form.listId || null,
    tags: form.tags,
    recurrenceRule: ruleToSave(form),
    recurrenceEnd: form.recurrenceOn ? form.recurrenceEnd : null,
    recurrenceCount: form.recurrenceOn ? form.recurrenceCount : null,
  };
  if (form.checklist.length > 0) fields.checklist = form.checklist;
  return fields;
}

const sameValue = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * The update of an edited task: only what the user changed since `loaded`, the form as it was
 * loaded. A copy of the task that is older than the service's (another window or device changed
 * it meanwhile) then never puts back what it did not change.
 */
export function updateFields(form: EditorForm, loaded: EditorForm, now = new Date()): TaskUpdateBody {
  const { checklist: _after, ...after } = commonFields(form);
  const { checklist: _before, ...before } = commonFields(loaded);
  const fields: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(after)) {
    if (!sameValue(value, before[key as keyof typeof before])) fields[key] = value;
  }
  const changes = fields as TaskUpdateBody;
  const completedAt = isoFromPickerValue(form.completedAt);
  if (form.taskState !== loaded.taskState) {
    changes.taskState = form.taskState;
    changes.completedAt = form.taskState === 'done' ? (completedAt ?? now.toISOString()) : null;
  } else if (form.taskState === 'done' && completedAt && form.completedAt !== loaded.completedAt) {
    // Compared at the picker's minute precision, so an untouched time keeps its stored seconds.
    changes.completedAt = completedAt;
  }
  if (form.parentId !== loaded.parentId) changes.parentId = form.parentId;
  // An emptied checklist is cleared on the service; leaving it out would bring the items back.
  if (!sameValue(form.checklist, loaded.checklist)) changes.checklist = form.checklist.length > 0 ? form.checklist : null;
  return changes;
}
