import { taskWrites } from '../../lib/offline/taskWrites';
import type { Reminder, Task } from '../../lib/tasks/types';
import { taskActions } from '../taskActions';
import { commonFields, updateFields, type EditorForm } from './editorForm';

/**
 * Sends what changed since the form was `loaded`, then brings the task's reminders to the form's
 * (new ones first, then the dropped ones go).
 */
export async function saveEditedTask(form: EditorForm, loaded: EditorForm, task: Task, loadedReminders: Reminder[]): Promise<void> {
  const changes = updateFields(form, loaded);
  if (Object.keys(changes).length > 0) await taskActions().updateTask(task.id, changes);
  if (form.reminders.length === 0 && loadedReminders.length === 0) return;
  await taskWrites.replaceReminders(task.id, loadedReminders, form.reminders);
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
  await taskWrites.replaceReminders(created.id, [], form.reminders);
}

export function saveErrorText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : '操作失败，请检查网络或刷新后重试';
}
