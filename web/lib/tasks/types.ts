// The records exchanged with the service and kept in the stores. Timestamps are ISO 8601 texts in UTC
// with milliseconds and "Z", as Date#toISOString writes them.

export type Importance = 'high' | 'medium' | 'low';
export type TaskStateValue = 'backlog' | 'todo' | 'in_progress' | 'blocked' | 'review' | 'done' | 'cancelled';
export type RecurrenceFreq = 'daily' | 'weekly' | 'monthly' | 'yearly';
export type ReminderType = 'before_start' | 'before_due' | 'at_start';
export type ColumnId = 'today' | 'tomorrow' | 'week' | 'later';

export interface RecurrenceRule {
  freq: RecurrenceFreq;
  /** Absent or 0 means 1. */
  interval?: number;
  /** Weekdays of a weekly rule, 0 = Monday … 6 = Sunday. */
  byweekday?: number[];
  until?: string;
  count?: number;
}

export interface ChecklistItem {
  id: string;
  text: string;
  checked: boolean;
  order: number;
}

export interface Task {
  /** Contains "#" only on a virtual instance of a recurring task. */
  id: string;
  title: string;
  description: string | null;
  startDate: string | null;
  dueDate: string | null;
  /** Minutes. */
  duration: number | null;
  allDay: boolean;
  importance: Importance;
  taskState: TaskStateValue;
  recurrenceRule: RecurrenceRule | null;
  recurrenceEnd: string | null;
  recurrenceCount: number | null;
  /** "start" counts down to startDate; anything else to dueDate. */
  countdownType: string | null;
  countdownEnabled: boolean;
  checklist: ChecklistItem[] | null;
  progress: number;
  isPinned: boolean;
  tags: string[];
  order: number;
  parentId: string | null;
  listId: string | null;
  userId: string;
  completedAt: string | null;
  deletedAt: string | null;
  createdAt: string;
  updatedAt: string;
  aiGenerated: boolean;
  aiMetadata: Record<string, unknown> | null;
  source: string | null;
}

type WritableField =
  | 'description' | 'startDate' | 'dueDate' | 'duration' | 'allDay' | 'importance' | 'taskState'
  | 'recurrenceRule' | 'recurrenceEnd' | 'recurrenceCount' | 'countdownType' | 'countdownEnabled'
  | 'checklist' | 'isPinned' | 'tags' | 'order' | 'parentId' | 'listId';

export type TaskCreationBody = Pick<Task, 'title'> & Partial<Pick<Task, WritableField>>;
export type TaskUpdateBody = Partial<Pick<Task, WritableField | 'title' | 'completedAt'>>;

/** What the rules read of a task; lets callers pass partial records. */
export type TaskDates = Pick<Task, 'startDate' | 'dueDate'> &
  Partial<Pick<Task, 'duration' | 'taskState' | 'completedAt'>>;

export interface TaskList {
  id: string;
  name: string;
  /** #RRGGBB */
  color: string;
  order: number;
  userId: string;
  createdAt: string;
}

export type TaskListCreationBody = Pick<TaskList, 'name' | 'color'>;

export interface Reminder {
  id: string;
  taskId: string;
  type: ReminderType;
  offsetMinutes: number;
  channel: string;
  isActive: boolean;
  triggeredAt: string | null;
  createdAt: string;
}

export interface ReminderCreationBody {
  type: ReminderType;
  offsetMinutes: number;
  channel?: string;
}

/** One entry of a recurring task's history. */
export interface InstanceRecord {
  id: string;
  scheduledDate: string;
  completedAt: string | null;
  skipped: boolean;
}

export interface Dependency {
  id: string;
  dependsOnId: string;
  dependsOn: { title: string; taskState: TaskStateValue; [field: string]: unknown };
}
