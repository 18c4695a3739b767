import { useEffect, useRef, useState } from 'react';
import type { Task } from '../../lib/tasks/types';

interface Props {
  candidates: Task[];
  parentId: string | null;
  /** The title shown when the picker starts or the edited task changes. */
  parentTitle: string;
  onChange(parentId: string | null): void;
}

export function ParentPicker({ candidates, parentId, parentTitle, onChange }: Props) {
  const [text, setText] = useState(parentTitle);
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [open]);

  const query = text.trim().toLowerCase();
  const matches = candidates.filter((task) => task.title.toLowerCase().includes(query));
  const choose = (task: Task | null) => {
    onChange(task?.id ?? null);
    setText(task?.title ?? '');
    setOpen(false);
  };

  return (
    <div className="task-editor__parent" ref={rootRef}>
      <div className="task-editor__inline">
        <input
          aria-label="父任务"
          placeholder="搜索父任务..."
          value={text}
          onFocus={() => setOpen(true)}
          onChange={(event) => {
            setText(event.target.value);
            setOpen(true);
          }}
        />
        {parentId && (
          <button type="button" className="task-editor__small-button" onClick={() => choose(null)}>
            清除
          </button>
        )}
      </div>
      {open && (
        <ul className="task-editor__options" role="listbox" aria-label="父任务候选">
          <li role="option" aria-selected={parentId === null} onMouseDown={() => choose(null)}>
            无父任务
          </li>
          {matches.map((task) => (
            <li key={task.id} role="option" aria-selected={task.id === parentId} onMouseDown={() => choose(task)}>
              {task.title}
            </li>
          ))}
          {matches.length === 0 && <li className="task-editor__muted">无匹配任务</li>}
        </ul>
      )}
    </div>
  );
}
