import type { Task } from '../../lib/tasks/types';
import { taskActions } from '../taskActions';
import { AddField } from './AddField';

interface Props {
  task: Task;
  subtasks: Task[];
  onError(message: string): void;
}

const monthDay = (iso: string) => {
  const date = new Date(iso);
  return `${date.getMonth() + 1}/${date.getDate()}`;
};

export function SubtaskSection({ task, subtasks, onError }: Props) {
  const parentDone = task.taskState === 'done';
  const doneCount = subtasks.filter((subtask) => subtask.taskState === 'done').length;
  const percent = subtasks.length ? Math.round((doneCount / subtasks.length) * 100) : 0;

  const add = async (text: string) => {
    if (parentDone) {
      onError('已完成的任务不能创建子任务');
      return false;
    }
    const title = text.trim();
    if (!title) return false;
    try {
      await taskActions().addTask({
        title,
        description: null,
        importance: 'medium',
        dueDate: task.dueDate,
        listId: task.listId,
        tags: [],
        taskState: 'todo',
        isPinned: false,
        order: subtasks.length,
        parentId: task.id,
      });
      return true;
    } catch (error) {
      onError(error instanceof Error && error.message ? error.message : '创建子任务失败');
      return false;
    }
  };

  const toggle = (subtask: Task) =>
    taskActions()
      .updateTask(subtask.id, { taskState: subtask.taskState === 'done' ? 'todo' : 'done' })
      // The store shows its own banner for a failed update.
      .catch(() => {});

  return (
    <section className="task-editor__section" aria-label="子任务">
      <div className="task-editor__section-head">
        <span>子任务 ({subtasks.length})</span>
        {subtasks.length > 0 && (
          <span className="task-editor__muted">
            {doneCount}/{subtasks.length} 完成
          </span>
        )}
      </div>
      {subtasks.length > 0 && (
        <div className="task-editor__progress" aria-hidden="true">
          <div style={{ width: `${percent}%` }} />
        </div>
      )}
      <ul className="task-editor__subtasks">
        {subtasks.map((subtask) => {
          const done = subtask.taskState === 'done';
          return (
            <li key={subtask.id}>
              <input type="checkbox" aria-label={`完成子任务${subtask.title}`} checked={done} onChange={() => toggle(subtask)} />
              <button
                type="button"
                className={done ? 'task-editor__subtask-title task-editor__subtask-title--done' : 'task-editor__subtask-title'}
                title="点击查看子任务详情"
                onClick={() => taskActions().setSelectedTask(subtask.id)}
              >
                {subtask.title}
              </button>
              {subtask.dueDate && <span className="task-editor__muted">{monthDay(subtask.dueDate)}</span>}
              {!done && subtask.progress > 0 && <span className="task-editor__muted">{subtask.progress}%</span>}
            </li>
          );
        })}
      </ul>
      <AddField
        label="新子任务"
        placeholder={parentDone ? '已完成的任务不能添加子任务' : '添加子任务...'}
        inputDisabled={parentDone}
        onAdd={add}
      />
    </section>
  );
}
