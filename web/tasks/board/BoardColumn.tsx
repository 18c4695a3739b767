import { Fragment, memo, useMemo, useRef, useState, type DragEvent } from 'react';
import type { SubtaskCount } from '../model/board';
import { getBaseId } from '../../lib/tasks/records';
import type { Task } from '../../lib/tasks/types';
import { draggedTask, setDraggedTask } from './dragState';
import { overdueDaysOf, TaskCard } from './TaskCard';
import { TaskGroup } from './TaskGroup';
import './BoardColumn.css';

export interface ColumnCallbacks {
  onToggle?(taskId: string): void;
  onOpen?(task: Task): void;
  onPin?(taskId: string): void;
  isPinned?(taskId: string): boolean;
  onDelete?(taskId: string): void;
}

export interface BoardColumnProps extends ColumnCallbacks {
  title: string;
  items: readonly Task[];
  accentColor?: string;
  onAdd?(): void;
  onDropInside?(taskId: string, index: number): void;
  onMoveHere?(taskId: string): void;
  onMoreOverdue?(): void;
  onMoreOpen?(): void;
  onMoreDone?(): void;
  subtaskCounts?: Readonly<Record<string, SubtaskCount>>;
  overdueItems?: readonly Task[];
  overdueTotal?: number;
  pageSize?: number;
  groupRecurring?: boolean;
  hideHeader?: boolean;
  /** The start of the day the cards' labels and overdue days are worked out for; the current day when absent. */
  today?: number;
  /**
   * How many cards and groups to draw for now, in display order (all when absent): the page's first
   * frame draws what the window can show and the rest right after. What follows a cut is left out too.
   */
  drawLimit?: number;
}

/** Each card slot counts as this many pixels when the pointer position picks a drop index. */
const SLOT_HEIGHT = 80;
/** How many overdue tasks a column shows; a drawer has the rest. */
export const OVERDUE_SHOWN = 5;
const NO_COUNTS: Readonly<Record<string, SubtaskCount>> = {};
const NO_ITEMS: readonly Task[] = [];

export function ColumnHeading({ title, color, count, overdueTotal, onAdd }: {
  title: string; color: string; count: number; overdueTotal: number; onAdd?(): void;
}) {
  return (
    <div className="column-heading">
      <span className="column-heading__dot" style={{ background: color }} aria-hidden="true" />
      <h2 className="column-heading__title">{title}</h2>
      <span className="column-heading__count" aria-label={`${title}共${count}项`}>{count}</span>
      {overdueTotal > 0 && <span className="column-heading__overdue">+{overdueTotal}逾期</span>}
      <button type="button" className="column-heading__add" title="新建任务" aria-label={`新建任务（${title}）`} onClick={onAdd}>
        +
      </button>
    </div>
  );
}

function MoreButton({ text, onClick }: { text: string; onClick?(): void }) {
  return (
    <button type="button" className="board-column__more" onClick={onClick}>
      {text}
    </button>
  );
}

const hasFlag = (dataTransfer: DataTransfer, type: string) => dataTransfer.types.includes(type.toLowerCase());
const refusedAcross = (dataTransfer: DataTransfer) => hasFlag(dataTransfer, 'task/crossDay') || hasFlag(dataTransfer, 'task/recurring');

const firstOf = <T,>(list: readonly T[], count: number): readonly T[] => (count >= list.length ? list : list.slice(0, Math.max(0, count)));

/** Open items apart from done ones; with grouping, virtual instances in one group per recurring task. */
function sections(items: readonly Task[], groupRecurring: boolean) {
  const open = items.filter((t) => t.taskState !== 'done');
  const done = items.filter((t) => t.taskState === 'done');
  const flat: Task[] = [];
  const groups = new Map<string, Task[]>();
  for (const t of open) {
    if (!groupRecurring || !t.id.includes('#')) {
      flat.push(t);
      continue;
    }
    const base = getBaseId(t.id);
    const group = groups.get(base);
    if (group) group.push(t);
    else groups.set(base, [t]);
  }
  return { done, flat, groups: [...groups.entries()] };
}

/**
 * One board column: open items (grouped and paged), done items, the overdue box, and drag and drop.
 * Drawn again only when its props change; the page keeps them while the column's items stay the same.
 */
export const BoardColumn = memo(function BoardColumn(props: BoardColumnProps) {
  const {
    title, items, accentColor = '#64748B', subtaskCounts = NO_COUNTS, overdueItems = NO_ITEMS, overdueTotal = 0, pageSize,
    groupRecurring = false, hideHeader = false, today, drawLimit = Infinity,
  } = props;
  const [dragOver, setDragOver] = useState(false);
  const [dropIndex, setDropIndex] = useState<number | null>(null);
  const [doneOpen, setDoneOpen] = useState(true);
  const listRef = useRef<HTMLDivElement>(null);
  const limit = pageSize ?? Infinity;

  const { done, flat, groups } = useMemo(() => sections(items, groupRecurring), [items, groupRecurring]);
  const shownFlat = flat.slice(0, limit);
  const shownDone = done.slice(0, limit);
  const drawnFlat = firstOf(shownFlat, drawLimit);
  const drawnGroups = firstOf(groups, drawLimit - drawnFlat.length);
  const openDrawn = drawnFlat.length === shownFlat.length && drawnGroups.length === groups.length;
  const drawnDone = openDrawn && doneOpen ? firstOf(shownDone, drawLimit - drawnFlat.length - drawnGroups.length) : NO_ITEMS;
  const allDrawn = openDrawn && drawnDone.length === (doneOpen ? shownDone.length : 0);
  const isOwn = (id: string | null) => id !== null && items.some((t) => t.id === id);

  const clear = () => {
    setDragOver(false);
    setDropIndex(null);
  };

  const onDragOver = (event: DragEvent<HTMLElement>) => {
    const foreign = !isOwn(draggedTask());
    if (foreign && refusedAcross(event.dataTransfer)) {
      event.dataTransfer.dropEffect = 'none';
      clear();
      return;
    }
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    const top = listRef.current?.getBoundingClientRect().top ?? 0;
    setDragOver(true);
    setDropIndex(Math.min(items.length, Math.max(0, Math.floor((event.clientY - top) / SLOT_HEIGHT))));
  };

  // The browser drops only on a target whose drag-enter was accepted as well.
  const onDragEnter = (event: DragEvent<HTMLElement>) => {
    if (!isOwn(draggedTask()) && refusedAcross(event.dataTransfer)) return;
    event.preventDefault();
  };

  const onDragLeave = (event: DragEvent<HTMLElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    const { clientX: x, clientY: y } = event;
    if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) clear();
  };

  const onDrop = (event: DragEvent<HTMLElement>) => {
    event.preventDefault();
    const taskId = event.dataTransfer.getData('text/plain');
    const index = dropIndex;
    clear();
    setDraggedTask(null);
    if (!taskId) return;
    if (!isOwn(taskId)) {
      const refused = ['task/crossDay', 'task/recurring'].some((type) => event.dataTransfer.getData(type) === 'true');
      if (!refused) props.onMoveHere?.(taskId);
      return;
    }
    if (index !== null) props.onDropInside?.(taskId, index);
  };

  const card = (task: Task, overdueDays?: number) => (
    <TaskCard
      key={task.id}
      task={task}
      onToggle={props.onToggle}
      onOpen={props.onOpen}
      onPin={props.onPin}
      onDelete={props.onDelete}
      pinned={props.isPinned?.(task.id) ?? false}
      subtaskCount={subtaskCounts[task.id]?.total ?? 0}
      doneSubtaskCount={subtaskCounts[task.id]?.done ?? 0}
      overdueDays={overdueDays}
      today={today}
    />
  );
  // Each run of cards is a list, so a screen reader tells where in it a card sits.
  const listed = (task: Task, overdueDays?: number) => (
    <div key={task.id} role="listitem" className="board-column__item">
      {card(task, overdueDays)}
    </div>
  );
  const bar = <div className="board-column__drop-bar" aria-hidden="true" />;
  const empty = items.length === 0 && overdueItems.length === 0 && !dragOver;

  return (
    <section className="board-column" aria-label={title} data-card-column onDragEnter={onDragEnter} onDragOver={onDragOver} onDragLeave={onDragLeave} onDrop={onDrop}
      onDragStartCapture={(event) => setDraggedTask((event.target as HTMLElement).closest('[data-task-id]')?.getAttribute('data-task-id') ?? null)}
      onDragEndCapture={() => setDraggedTask(null)}
    >
      {!hideHeader && (
        <ColumnHeading title={title} color={accentColor} count={items.length} overdueTotal={overdueTotal} onAdd={props.onAdd} />
      )}
      <div ref={listRef} className={`board-column__list${dragOver ? ' board-column__list--over' : ''}`}>
        {empty && (
          <div className="board-column__empty">
            <span aria-hidden="true">📭</span>
            <span>暂无任务</span>
          </div>
        )}
        {drawnFlat.length > 0 && (
          <div role="list" aria-label="待完成" className="board-column__cards">
            {drawnFlat.map((task, index) => (
              <Fragment key={task.id}>
                {dragOver && dropIndex === index && bar}
                {listed(task)}
              </Fragment>
            ))}
          </div>
        )}
        {drawnGroups.map(([base, instances]) => (
          <TaskGroup key={base} instances={instances} onOpen={props.onOpen} />
        ))}
        {openDrawn && flat.length > shownFlat.length && (
          <MoreButton text={`查看更多（还有${flat.length - shownFlat.length}条）`} onClick={props.onMoreOpen} />
        )}
        {openDrawn && done.length > 0 && (
          <div className="board-column__done">
            <button type="button" className="board-column__done-toggle" aria-expanded={doneOpen} onClick={() => setDoneOpen(!doneOpen)}>
              <span>已完成</span>
              <span className="board-column__done-count">{done.length}</span>
              <span className={`board-column__chevron${doneOpen ? ' board-column__chevron--open' : ''}`} aria-hidden="true">›</span>
            </button>
            {drawnDone.length > 0 && (
              <div role="list" aria-label="已完成" className="board-column__cards">
                {drawnDone.map((task) => listed(task))}
              </div>
            )}
            {allDrawn && doneOpen && done.length > shownDone.length && (
              <MoreButton text={`查看更多（还有${done.length - shownDone.length}条）`} onClick={props.onMoreDone} />
            )}
          </div>
        )}
        {dragOver && dropIndex !== null && dropIndex === items.length && bar}
        {allDrawn && overdueItems.length > 0 && (
          <div className="board-column__overdue" role="group" aria-label="已逾期">
            <div className="board-column__overdue-head">
              <span aria-hidden="true">⚠️</span> 已逾期 ({overdueTotal})
            </div>
            <div role="list" aria-label="逾期任务" className="board-column__cards">
              {overdueItems.map((task) => listed(task, overdueDaysOf(task, today)))}
            </div>
            {overdueTotal > OVERDUE_SHOWN && (
              <MoreButton text={`查看更多（${overdueTotal - OVERDUE_SHOWN}条）`} onClick={props.onMoreOverdue} />
            )}
          </div>
        )}
      </div>
    </section>
  );
});
