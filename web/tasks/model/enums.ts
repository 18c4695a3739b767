import type { ColumnId, Importance, RecurrenceFreq, ReminderType, TaskStateValue } from '../../lib/tasks/types';

export const IMPORTANCE: Readonly<Record<Importance, { short: string; long: string; color: string }>> = {
  high: { short: '高', long: '高重要度', color: '#EF4444' },
  medium: { short: '中', long: '中重要度', color: '#F97316' },
  low: { short: '低', long: '低重要度', color: '#3B82F6' },
};
export const IMPORTANCE_VALUES: readonly Importance[] = ['high', 'medium', 'low'];

/** `editor` is the state selector's label, `badge` the dependency badge's. */
export const TASK_STATE: Readonly<Record<TaskStateValue, { editor: string; badge: string }>> = {
  backlog: { editor: '待规划', badge: '待办池' },
  todo: { editor: '待办', badge: '待办' },
  in_progress: { editor: '进行中', badge: '进行中' },
  blocked: { editor: '被阻塞', badge: '阻塞' },
  review: { editor: '待审核', badge: '审核' },
  done: { editor: '已完成', badge: '已完成' },
  cancelled: { editor: '已取消', badge: '已取消' },
};
export const TASK_STATE_VALUES = Object.keys(TASK_STATE) as TaskStateValue[];

/** `choice` is the editor's option label, `repeat` the label on recurring items. */
export const RECURRENCE_FREQ: Readonly<Record<RecurrenceFreq, { choice: string; repeat: string }>> = {
  daily: { choice: '每天', repeat: '每天重复' },
  weekly: { choice: '每周', repeat: '每周重复' },
  monthly: { choice: '每月', repeat: '每月重复' },
  yearly: { choice: '每年', repeat: '每年重复' },
};
export const RECURRENCE_FREQ_VALUES = Object.keys(RECURRENCE_FREQ) as RecurrenceFreq[];

export const REMINDER_TYPE: Readonly<Record<ReminderType, string>> = {
  before_start: '开始时间前',
  before_due: '截止时间前',
  at_start: '开始时',
};

export interface KanbanColumn {
  id: ColumnId;
  title: string;
  color: string;
}

export const KANBAN_COLUMNS: readonly KanbanColumn[] = [
  { id: 'today', title: '今天', color: '#EF4444' },
  { id: 'tomorrow', title: '明天', color: '#3B82F6' },
  { id: 'week', title: '最近7天', color: '#64748B' },
  { id: 'later', title: '更远', color: '#94A3B8' },
];

