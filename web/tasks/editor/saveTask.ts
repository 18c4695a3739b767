import { taskApi } from '../../lib/api/taskApi';
import type { Reminder, Task } from '../model/types';
import { taskActions } from '../taskActions';
import { commonFields, updateFields, type EditorForm, type FormReminder } from './editorForm';

async function createReminders(taskId: string, reminders: FormReminder[]) {
  for (const reminder of reminders) await taskApi.createReminder(taskId, reminder.type, reminder.offsetMinutes);
}

/** Updates the edited task, then replaces its reminders one after another. */
export async function saveEditedTask(form: EditorForm, task: Task, loadedReminders: Reminder[]): Promise<void> {
  await taskActions().updateTask(task.id, updateFields(form, task));
  if (form.reminders.length === 0 && loadedReminders.length === 0) return;
  for (const reminder of loadedReminders) await taskApi.deleteReminder(task.id, reminder.id);
  await createReminders(task.id, form.reminders);
}

/** Creates the task at the end of the store's order, then its reminders. */
export async function saveNewTask(form: EditorForm, taskCount: number): Promise<void> {
  const created = await taskActions().addTask({
    ...commonFields(form),
    taskState: 'todo',
    isPinned: false,
    order: taskCount,
    parentId: null,
  });
  await createReminders(created.id, form.reminders);
}

export function saveErrorText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : '操作失败，请检查网络或刷新后重试';
}
