import { useCallback, useEffect, useState } from 'react';
import { taskReads, taskWrites } from '../../lib/offline/taskWrites';
import { TASK_STATE } from '../model/enums';
import type { Dependency, Task } from '../../lib/tasks/types';

interface Props {
  task: Task;
  tasks: Task[];
}

const badgeOf = (state: string) => (TASK_STATE as Record<string, { badge: string } | undefined>)[state]?.badge ?? state;

export function DependencyRow({ task, tasks }: Props) {
  const [dependencies, setDependencies] = useState<Dependency[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [text, setText] = useState('');
  const [chosen, setChosen] = useState<Task | null>(null);

  // Keyed by the edited task, so only the first load shows "加载中...".
  const reload = useCallback(
    () =>
      taskReads
        .dependencies(task.id)
        .then((loaded) => setDependencies(loaded as unknown as Dependency[]))
        .catch(() => setError('加载依赖失败'))
        .finally(() => setLoading(false)),
    [task.id],
  );

  useEffect(() => {
    reload();
  }, [reload]);

  const query = text.trim().toLowerCase();
  const taken = new Set(dependencies.map((dependency) => dependency.dependsOnId));
  const candidates = query
    ? tasks.filter(
        (other) =>
          other.id !== task.id &&
          other.taskState !== 'done' &&
          other.taskState !== 'cancelled' &&
          !taken.has(other.id) &&
          other.title.toLowerCase().includes(query),
      )
    : [];

  const remove = async (dependency: Dependency) => {
    try {
      await taskWrites.removeDependency(task.id, dependency.id);
      await reload();
    } catch {
      setError('移除依赖失败');
    }
  };

  const add = async () => {
    if (!chosen) return;
    try {
      await taskWrites.addDependency(task.id, chosen.id);
      setChosen(null);
      setText('');
      await reload();
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : '添加依赖失败');
    }
  };

  return (
    <div className="task-editor__stack">
      {loading && dependencies.length === 0 && <p className="task-editor__muted">加载中...</p>}
      {dependencies.map((dependency) => (
        <div key={dependency.id} className="task-editor__dependency">
          <span>{dependency.dependsOn.title}</span>
          <span className="task-editor__badge">{badgeOf(dependency.dependsOn.taskState)}</span>
          <button type="button" className="task-editor__remove" aria-label={`移除依赖${dependency.dependsOn.title}`} onClick={() => void remove(dependency)}>
            ✕
          </button>
        </div>
      ))}
      <div className="task-editor__inline">
        <input
          aria-label="前置依赖"
          placeholder="搜索任务..."
          value={text}
          onChange={(event) => {
            setText(event.target.value);
            setChosen(null);
          }}
        />
        <button type="button" className="task-editor__small-button" disabled={!chosen} onClick={() => void add()}>
          添加
        </button>
      </div>
      {query && !chosen && (
        <ul className="task-editor__options" role="listbox" aria-label="依赖候选">
          {candidates.map((candidate) => (
            <li
              key={candidate.id}
              role="option"
              aria-selected={false}
              onMouseDown={() => {
                setChosen(candidate);
                setText(candidate.title);
              }}
            >
              {candidate.title}
            </li>
          ))}
          {candidates.length === 0 && <li className="task-editor__muted">无匹配任务</li>}
        </ul>
      )}
      {error && <p className="task-editor__error">{error}</p>}
    </div>
  );
}
