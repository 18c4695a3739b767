import { memo, useEffect, useState, type CSSProperties, type DragEvent, type KeyboardEvent } from 'react';
import { calendarDaysBetween, isSameLocalDay } from '../model/dates';
import { IMPORTANCE } from '../model/enums';
import type { Task } from '../../lib/tasks/types';
import { startOfLocalDay } from '../../lib/today';
import { cardAfterLeaving, useCardTabIndex } from './cardFocus';
import { countdownTarget, countdownText, dateLabel, isRecurringItem } from './labels';
import './TaskCard.css';

export interface TaskCardProps {
  task: Task;
  onToggle?(taskId: string): void;
  onOpen?(task: Task): void;
  onPin?(taskId: string): void;
  onDelete?(taskId: string): void;
  pinned?: boolean;
  subtaskCount?: number;
  doneSubtaskCount?: number;
  overdueDays?: number;
  /** The start of the day the date label is worked out for; the current day when absent. */
  today?: number;
}

const COUNTDOWN_REFRESH_MS = 60_000;

export function spansDays(task: Pick<Task, 'startDate' | 'dueDate'>): boolean {
  return !!task.startDate && !!task.dueDate && !isSameLocalDay(task.startDate, task.dueDate);
}

/** The countdown badge, recomputed every minute; only cards that show one run its timer. */
function Countdown({ target }: { target: string }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), COUNTDOWN_REFRESH_MS);
    return () => window.clearInterval(timer);
  }, [target]);
  const text = countdownText(new Date(target).getTime() - now);
  return <span className={`task-card__countdown${text.startsWith('超期') ? ' task-card__countdown--late' : ''}`}>{text}</span>;
}

function startDrag(event: DragEvent<HTMLElement>, task: Task) {
  const { dataTransfer } = event;
  dataTransfer.effectAllowed = 'move';
  dataTransfer.setData('text/plain', task.id);
  if (spansDays(task)) dataTransfer.setData('task/crossDay', 'true');
  if (task.recurrenceRule) dataTransfer.setData('task/recurring', 'true');
  const card = event.currentTarget;
  const box = card.getBoundingClientRect();
  dataTransfer.setDragImage(card, event.clientX - box.left, event.clientY - box.top);
}

/** What a card says it is: its title and the date, overdue and done words its face shows. */
export function cardName(title: string, dateText: string | null, overdueDays: number | undefined, done: boolean): string {
  const parts = [title, dateText, overdueDays !== undefined && overdueDays > 0 ? `逾期${overdueDays}天` : null, done ? '已完成' : null];
  return parts.filter(Boolean).join('，');
}

interface CardKeys {
  toggle: boolean;
  pin: boolean;
  remove: boolean;
}

/** The card's keys, for its tooltip. */
function keysHint({ toggle, pin, remove }: CardKeys, done: boolean, pinned: boolean): string {
  return [
    'Enter 打开',
    toggle && (done ? '空格 标记为未完成' : '空格 完成'),
    pin && (pinned ? 'P 从桌面撕下' : 'P 贴到桌面'),
    remove && 'Delete 删除',
    '? 全部快捷键',
  ]
    .filter(Boolean)
    .join(' · ');
}

/** The same keys as `aria-keyshortcuts` names them. */
const keyShortcuts = ({ toggle, pin, remove }: CardKeys) =>
  ['Enter', toggle && 'Space', pin && 'P', remove && 'Delete'].filter(Boolean).join(' ');

/**
 * One task or virtual instance with its badges; every change is reported to the page. Drawn again only
 * when its props change: the page keeps its callbacks and the task records are replaced, never changed.
 */
export const TaskCard = memo(function TaskCard({
  task, onToggle, onOpen, onPin, onDelete, pinned = false, subtaskCount = 0, doneSubtaskCount = 0, overdueDays, today,
}: TaskCardProps) {
  const done = task.taskState === 'done';
  const recurring = isRecurringItem(task);
  const importance = IMPORTANCE[task.importance] ?? IMPORTANCE.medium;
  const label = dateLabel(task, today);
  const countdown = countdownTarget(task);
  const canPin = !!onPin && !!window.electronAPI && !recurring;
  const showProgress = task.progress > 0 || (task.checklist?.length ?? 0) > 0;
  const tags = task.tags ?? [];
  // The toolbar exists only under the pointer: hundreds of cards render without it.
  const [hovered, setHovered] = useState(false);
  const hasBadges = subtaskCount > 0 || (overdueDays !== undefined && overdueDays > 0);
  const { tabIndex, grouped } = useCardTabIndex(task.id);
  const keys: CardKeys = { toggle: !recurring && !!onToggle, pin: canPin, remove: !recurring && !!onDelete };

  // Keys on the card itself only: its check box and tool buttons answer their own.
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.target !== event.currentTarget || event.defaultPrevented) return;
    if (event.altKey || event.ctrlKey || event.metaKey || event.nativeEvent.isComposing) return;
    const card = event.currentTarget;
    switch (event.key) {
      case 'Enter':
        event.preventDefault();
        onOpen?.(task);
        return;
      case ' ':
        event.preventDefault();
        if (!keys.toggle) return;
        // A completed card leaves the open ones: the next card takes focus. One made open again
        // keeps it, wherever it is drawn now.
        if (!done && grouped) cardAfterLeaving(card)?.focus();
        onToggle?.(task.id);
        return;
      case 'p':
      case 'P':
        if (!keys.pin) return;
        event.preventDefault();
        onPin?.(task.id);
        return;
      case 'Delete':
      case 'Backspace':
        if (!keys.remove) return;
        event.preventDefault();
        onDelete?.(task.id);
        return;
    }
  };

  return (
    <article
      className={`task-card${done ? ' task-card--done' : ''}`}
      style={{ '--importance': importance.color } as CSSProperties}
      draggable={!done}
      onDragStart={done ? undefined : (event) => startDrag(event, task)}
      onClick={() => onOpen?.(task)}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onKeyDown={onKeyDown}
      tabIndex={tabIndex}
      aria-label={cardName(task.title, label, overdueDays, done)}
      aria-keyshortcuts={keyShortcuts(keys)}
      title={keysHint(keys, done, pinned)}
      data-task-id={task.id}
      data-title={task.title}
    >
      <span className="task-card__strip" aria-hidden="true" />
      {task.parentId && <span className="task-card__sub-line" aria-hidden="true" />}
      {hasBadges && (
      <div className="task-card__badges">
        {subtaskCount > 0 && (
          <span className="task-card__subtasks" title="子任务">
            📋 {doneSubtaskCount}/{subtaskCount}
          </span>
        )}
        {overdueDays !== undefined && overdueDays > 0 && <span className="task-card__overdue">逾期{overdueDays}天</span>}
      </div>
      )}
      {!recurring && hovered && (
        <div className="task-card__tools" onClick={(event) => event.stopPropagation()}>
          {canPin && (
            <button type="button" className="task-card__tool" title={pinned ? '从桌面撕下' : '贴到桌面'} aria-label={pinned ? '从桌面撕下' : '贴到桌面'} onClick={() => onPin?.(task.id)}>
              {pinned ? '📌' : '📍'}
            </button>
          )}
          <button type="button" className="task-card__tool" title="删除任务" aria-label="删除任务" onClick={() => onDelete?.(task.id)}>
            🗑
          </button>
        </div>
      )}
      <div className="task-card__main">
        {recurring ? (
          <span className="task-card__repeat" title="重复任务">🔄</span>
        ) : (
          <input
            type="checkbox"
            className="task-card__check"
            checked={done}
            aria-label={done ? '标记为未完成' : '标记为完成'}
            // In a board the card is the one stop and Space on it does this.
            tabIndex={grouped ? -1 : undefined}
            onClick={(event) => event.stopPropagation()}
            onChange={() => onToggle?.(task.id)}
          />
        )}
        <span className="task-card__title">{task.title}</span>
      </div>
      <div className="task-card__meta">
        {label && (
          <span className="task-card__date">
            <span aria-hidden="true">🕒</span> {label}
          </span>
        )}
        {countdown && <Countdown target={countdown} />}
        <span className="task-card__importance" aria-label={`优先级：${importance.short}`}>
          {importance.short}
        </span>
        {tags.slice(0, 2).map((tag) => (
          <span key={tag} className="task-card__tag" title={tag}>
            {tag}
          </span>
        ))}
        {tags.length > 2 && <span className="task-card__tag-more">+{tags.length - 2}</span>}
      </div>
      {showProgress && (
        <div className="task-card__progress">
          <span>进度</span>
          <span>{task.progress}%</span>
          <span className="task-card__bar">
            <span style={{ width: `${Math.min(100, Math.max(0, task.progress))}%` }} />
          </span>
        </div>
      )}
    </article>
  );
});

/** Whole days from the start of the task's due day to the start of `today`, at least 0; none without a due time. */
export function overdueDaysOf(task: Task, today: number = startOfLocalDay(Date.now())): number | undefined {
  const due = task.dueDate ? Date.parse(task.dueDate) : NaN;
  if (Number.isNaN(due)) return undefined;
  return Math.max(0, calendarDaysBetween(today, due));
}
