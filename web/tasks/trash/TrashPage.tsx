import { useEffect } from 'react';
import { useAuthStore } from '../../lib/account/authStore';
import { useTaskStore } from '../taskStore';
import './TrashPage.css';

const deletedAtText = (deletedAt: string | null) => (deletedAt ? new Date(deletedAt).toLocaleString('zh-CN') : '未知时间');

/** The user's deleted tasks: restore them, or delete them for good. */
export function TrashPage() {
  const trashedTasks = useTaskStore((s) => s.trashedTasks);
  const { restoreTask, permanentDeleteTask } = useTaskStore.getState();
  // On a first start the page may open before the session exists; a call without one would end it.
  const userId = useAuthStore((s) => s.user?.id);

  useEffect(() => {
    if (userId) void useTaskStore.getState().loadTrash();
  }, [userId]);

  return (
    <section className="trash" aria-labelledby="trash-title">
      <header>
        <h1 id="trash-title" className="trash__title">回收站</h1>
        <p className="trash__hint">已删除的任务永久保留，可随时恢复</p>
      </header>
      {trashedTasks.length === 0 ? (
        <div className="trash__empty">
          <span className="trash__empty-icon" aria-hidden="true">🗑️</span>
          <p>回收站是空的</p>
        </div>
      ) : (
        <ul className="trash__list">
          {trashedTasks.map((task) => (
            <li key={task.id} className="trash__row">
              <div className="trash__text">
                <p className="trash__task-title">{task.title}</p>
                <p className="trash__when">删除于 {deletedAtText(task.deletedAt)}</p>
              </div>
              <button type="button" className="trash__restore" aria-label={`恢复 ${task.title}`} onClick={() => void restoreTask(task.id)}>
                恢复
              </button>
              <button type="button" className="trash__delete" aria-label={`彻底删除 ${task.title}`} onClick={() => void permanentDeleteTask(task.id)}>
                彻底删除
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
