import { useState } from 'react';
import { createPortal } from 'react-dom';
import { useDialogFocus } from '../../lib/useDialogFocus';
import type { SubtaskCount } from '../model/board';
import { IMPORTANCE, IMPORTANCE_VALUES } from '../model/enums';
import type { Importance, Task, TaskList } from '../../lib/tasks/types';
import type { ColumnCallbacks } from './BoardColumn';
import { CardFocusContext, createCardFocusGroup, useCardNavigation } from './cardFocus';
import { TaskCard } from './TaskCard';
import './TaskDrawer.css';

export interface TaskDrawerProps extends ColumnCallbacks {
  title: string;
  subtitle: string;
  items: readonly Task[];
  lists: readonly TaskList[];
  emptyText: string;
  /** Sorts the filtered items and gives each card its overdue badge (the overdue drawer). */
  overdueDays?(task: Task): number;
  subtaskCounts: Readonly<Record<string, SubtaskCount>>;
  /** The start of the day the cards' labels are worked out for. */
  today?: number;
  onClose(): void;
}

function matches(task: Task, query: string, importance: Importance | '', listId: string): boolean {
  if (importance && task.importance !== importance) return false;
  if (listId && task.listId !== listId) return false;
  if (!query) return true;
  return (
    task.title.toLowerCase().includes(query) ||
    (task.description ?? '').toLowerCase().includes(query) ||
    (task.tags ?? []).some((tag) => tag.toLowerCase().includes(query))
  );
}

/** The full content of one column section, with its own filters. */
export function TaskDrawer({ title, subtitle, items, lists, emptyText, overdueDays, subtaskCounts, today, onClose, ...actions }: TaskDrawerProps) {
  const [query, setQuery] = useState('');
  const dialog = useDialogFocus({ onEscape: onClose });
  const [importance, setImportance] = useState<Importance | ''>('');
  const [listId, setListId] = useState('');
  const [cardFocus] = useState(createCardFocusGroup);
  const [listRef, navigation] = useCardNavigation<HTMLDivElement>(cardFocus);
  const q = query.trim().toLowerCase();
  let shown = items.filter((t) => matches(t, q, importance, listId));
  if (overdueDays) shown = [...shown].sort((a, b) => overdueDays(a) - overdueDays(b));

  return createPortal(
    <div className="task-drawer__overlay" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={dialog} className="task-drawer" role="dialog" aria-modal="true" aria-label={title}>
        <header className="task-drawer__header">
          <div>
            <h2 className="task-drawer__title">{title}</h2>
            <p className="task-drawer__subtitle">{subtitle}</p>
          </div>
          <button type="button" className="task-drawer__close" aria-label="关闭" onClick={onClose}>
            ✕
          </button>
        </header>
        <div className="task-drawer__filters">
          <input type="search" placeholder="搜索任务或标签..." value={query} onChange={(e) => setQuery(e.target.value)} aria-label="搜索任务或标签" />
          <select value={importance} onChange={(e) => setImportance(e.target.value as Importance | '')} aria-label="重要度">
            <option value="">全部重要度</option>
            {IMPORTANCE_VALUES.map((value) => (
              <option key={value} value={value}>
                {IMPORTANCE[value].short}
              </option>
            ))}
          </select>
          <select value={listId} onChange={(e) => setListId(e.target.value)} aria-label="清单">
            <option value="">全部清单</option>
            {lists.map((list) => (
              <option key={list.id} value={list.id}>
                {list.name}
              </option>
            ))}
          </select>
        </div>
        <div className="task-drawer__list" data-card-column ref={listRef} {...navigation}>
          {shown.length === 0 && <p className="task-drawer__empty">{emptyText}</p>}
          {shown.length > 0 && (
            <CardFocusContext.Provider value={cardFocus}>
              <div role="list" className="task-drawer__cards">
                {shown.map((task) => (
                  <div key={task.id} role="listitem">
                    <TaskCard
                      task={task}
                      onToggle={actions.onToggle}
                      onOpen={actions.onOpen}
                      onPin={actions.onPin}
                      onDelete={actions.onDelete}
                      pinned={actions.isPinned?.(task.id) ?? false}
                      subtaskCount={subtaskCounts[task.id]?.total ?? 0}
                      doneSubtaskCount={subtaskCounts[task.id]?.done ?? 0}
                      overdueDays={overdueDays?.(task)}
                      today={today}
                    />
                  </div>
                ))}
              </div>
            </CardFocusContext.Provider>
          )}
        </div>
      </div>
    </div>,
    document.body,
  );
}
