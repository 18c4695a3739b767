import { memo, useState } from 'react';
import type { Task } from '../../lib/tasks/types';
import { numericDateTime, repeatLabel } from './labels';

interface TaskGroupProps {
  instances: readonly Task[];
  onOpen?(task: Task): void;
}

const sameGroup = (a: TaskGroupProps, b: TaskGroupProps) =>
  a.onOpen === b.onOpen && a.instances.length === b.instances.length && a.instances.every((t, i) => t === b.instances[i]);

/** The virtual instances of one recurring task, folded into one card; drawn again only when they change. */
export const TaskGroup = memo(function TaskGroup({ instances, onOpen }: TaskGroupProps) {
  const [open, setOpen] = useState(false);
  const first = instances[0];
  return (
    <div className="task-group">
      <button type="button" className="task-group__header" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="task-group__title">🔄 {first.title}</span>
        <span className="task-group__line">
          {repeatLabel(first, '每年重复')} · 还有{instances.length}次
        </span>
        <span aria-hidden="true">{open ? '▲' : '▼'}</span>
      </button>
      {open && (
        <ul className="task-group__rows">
          {instances.map((instance) => (
            <li key={instance.id}>
              <button type="button" className="task-group__row" onClick={() => onOpen?.(instance)}>
                <span>🔄</span>
                <span className="task-group__row-title">{instance.title}</span>
                {instance.startDate && <span className="task-group__row-time">{numericDateTime(new Date(instance.startDate))}</span>}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}, sameGroup);
