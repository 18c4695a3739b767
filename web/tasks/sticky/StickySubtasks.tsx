import { useState } from 'react';
import type { Task } from '../../lib/tasks/types';
import { emitStoreChanged, taskActions } from '../taskActions';

export function StickySubtasks({ subtasks }: { subtasks: Task[] }) {
  const [open, setOpen] = useState(false);
  const toggle = (subtask: Task) =>
    taskActions()
      .updateTask(subtask.id, { taskState: subtask.taskState === 'done' ? 'todo' : 'done' })
      // The board counts done subtasks; a failed update shows in the store's banner.
      .then(emitStoreChanged, () => {});
  return (
    <div className="sticky-subtasks">
      <button type="button" className="sticky-subtasks__toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className={open ? 'sticky-subtasks__chevron sticky-subtasks__chevron--open' : 'sticky-subtasks__chevron'} aria-hidden="true">
          ›
        </span>
        子任务 ({subtasks.length})
      </button>
      {open && (
        <ul className="sticky-subtasks__list">
          {subtasks.map((subtask) => {
            const done = subtask.taskState === 'done';
            return (
              <li key={subtask.id}>
                <input type="checkbox" aria-label={`完成子任务${subtask.title}`} checked={done} onChange={() => toggle(subtask)} />
                <span className={done ? 'sticky-subtasks__title--done' : undefined}>{subtask.title}</span>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
