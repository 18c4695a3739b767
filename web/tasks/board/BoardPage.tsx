import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useConfirmation } from '../../components/ConfirmDialog';
import { taskWrites } from '../../lib/offline/taskWrites';
import { useToday } from '../../lib/today';
import { dispatchWindowEvent, WINDOW_EVENTS } from '../../lib/windowEvents';
import { countSubtasks } from '../model/board';
import { calendarDaysBetween, effectiveEndMs } from '../model/dates';
import { KANBAN_COLUMNS } from '../model/enums';
import { getBaseId, getOccurrenceDate } from '../../lib/tasks/records';
import type { ColumnId, Task, TaskList } from '../../lib/tasks/types';
import { dueDateForColumn, useTaskStore } from '../taskStore';
import { BoardColumn, ColumnHeading, type BoardColumnProps, type ColumnCallbacks } from './BoardColumn';
import { BoardHeader } from './BoardHeader';
import { CardFocusContext, createCardFocusGroup, isTyping, useCardNavigation } from './cardFocus';
import { InstanceDialog } from './InstanceDialog';
import { KeyboardHelp } from './KeyboardHelp';
import { useFirstFrameLimit } from './firstFrame';
import { dayKey, isRecurringItem } from './labels';
import { spansDays } from './TaskCard';
import { TaskDrawer } from './TaskDrawer';
import { occursIn, useBoardColumns, withoutSkipped, type ColumnContent } from './useBoardColumns';
import { useOccurrenceHistory } from './useOccurrenceHistory';
import './BoardPage.css';

const STICKY_NOTES_CHANGED = 'sticky-notes-changed';
const PAGED: Record<ColumnId, boolean> = { today: false, tomorrow: false, week: true, later: true };

type Drawer = { kind: 'overdue' | 'open' | 'done'; column: ColumnId };
type ColumnActions = Pick<BoardColumnProps, 'onAdd' | 'onDropInside' | 'onMoveHere' | 'onMoreOverdue' | 'onMoreOpen' | 'onMoreDone'>;

const store = useTaskStore.getState;

// The strip and the board scroll together: either one sets the other's horizontal offset.
function follow(from: HTMLElement, to: HTMLElement | null) {
  if (to && to.scrollLeft !== from.scrollLeft) to.scrollLeft = from.scrollLeft;
}

// The column's day at the current clock time, as a move there would give an undated task.
const addTo = (column: ColumnId) => store().setCreateModalOpen(true, dueDateForColumn(column, null), store().currentListId ?? null);

const moveHere = (column: ColumnId) => (taskId: string) => {
  const task = store().getTaskById(taskId);
  if (!task || task.recurrenceRule || spansDays(task)) return;
  store().moveTask(taskId, column);
};

const deleteTask = (taskId: string) =>
  store().deleteTask(taskId).catch((error) => console.error('[KanbanPage] delete task failed:', error));

/** The assistant's button and panel come from the app layer: a feature never imports another. */
export interface BoardPageProps {
  scheduleButton?: ReactNode;
  assistant?: ReactNode;
}

export function BoardPage({ scheduleButton, assistant }: BoardPageProps = {}) {
  const tasks = useTaskStore((s) => s.tasks);
  const lists = useTaskStore((s) => s.lists);
  const today = useToday();
  const { completed, skipped, markCompleted, markSkipped } = useOccurrenceHistory(tasks);
  const columns = useBoardColumns(today, completed, skipped);
  const drawLimit = useFirstFrameLimit();
  const [drawer, setDrawer] = useState<Drawer | null>(null);
  const [instance, setInstance] = useState<Task | null>(null);
  const confirmation = useConfirmation();
  const ask = confirmation.ask;
  const [pinTick, setPinTick] = useState(0);
  const stripRef = useRef<HTMLDivElement>(null);
  // Which card holds the board's tab stop lives outside React state: a focus move draws two cards.
  const [cardFocus] = useState(createCardFocusGroup);
  const [boardRef, navigation] = useCardNavigation<HTMLDivElement>(cardFocus);
  const [helpOpen, setHelpOpen] = useState(false);

  useEffect(() => {
    const refresh = () => setPinTick((n) => n + 1);
    window.addEventListener(STICKY_NOTES_CHANGED, refresh);
    return () => window.removeEventListener(STICKY_NOTES_CHANGED, refresh);
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== '?' || event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey) return;
      // Not while typing, nor over another dialog, which owns the keys while it is open.
      if (isTyping(event.target) || document.querySelector('[aria-modal="true"]')) return;
      event.preventDefault();
      setHelpOpen(true);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const subtaskCounts = useMemo(() => countSubtasks(tasks), [tasks]);

  const isPinned = useCallback(
    // pinTick makes a fresh function after each pin change, so the cards ask the bridge again.
    (taskId: string) => (pinTick >= 0 && window.electronAPI ? window.electronAPI.isStuck(taskId) : false),
    [pinTick],
  );

  // Kept for the page's life: a new callback would draw every column and card again.
  const cardActions = useMemo<Omit<ColumnCallbacks, 'isPinned'>>(
    () => ({
      onToggle: (taskId) => {
        const task = store().getTaskById(taskId);
        if (task && !isRecurringItem(task) && !taskId.includes('#')) void store().toggleTaskStatus(taskId);
      },
      onOpen: (task) => {
        if (task.recurrenceRule) {
          setInstance(task);
          return;
        }
        if (store().isModalOpen()) {
          store().shakeModal();
          dispatchWindowEvent(WINDOW_EVENTS.toast, { message: '同时只能打开一个任务编辑窗口', type: 'warning', duration: 2500 });
          return;
        }
        store().setSelectedTask(task.id);
        store().setEditModalOpen(true);
      },
      onPin: (taskId) => {
        const task = store().getTaskById(taskId);
        if (!task || taskId.includes('#') || task.recurrenceRule || !window.electronAPI) return;
        window.electronAPI
          .toggleStickyWindow(taskId)
          .catch((error) => console.error('[KanbanPage] toggle sticky failed:', error))
          .finally(() => setPinTick((n) => n + 1));
      },
      onDelete: (taskId) => {
        const task = store().getTaskById(taskId);
        if (taskId.includes('#') || task?.recurrenceRule) return;
        ask({ title: '删除任务', message: '确定要删除这个任务吗？', action: () => void deleteTask(taskId) });
      },
    }),
    [ask],
  );
  const actions: ColumnCallbacks = useMemo(() => ({ ...cardActions, isPinned }), [cardActions, isPinned]);

  const columnActions = useMemo(
    () =>
      Object.fromEntries(
        KANBAN_COLUMNS.map(({ id }): [ColumnId, ColumnActions] => [
          id,
          {
            onAdd: () => addTo(id),
            onDropInside: (taskId, index) => void store().reorderInColumn(taskId, index, id),
            onMoveHere: moveHere(id),
            onMoreOverdue: () => setDrawer({ kind: 'overdue', column: id }),
            onMoreOpen: () => setDrawer({ kind: 'open', column: id }),
            onMoreDone: () => setDrawer({ kind: 'done', column: id }),
          },
        ]),
      ) as Record<ColumnId, ColumnActions>,
    [],
  );

  const confirmDeleteList = (list: TaskList) =>
    ask({
      title: '删除清单',
      message: '确定要删除这个清单吗？',
      action: () => void store().deleteList(list.id).catch((error) => console.error('[KanbanPage] delete list failed:', error)),
    });

  const skipOccurrence = (item: Task) => {
    const date = getOccurrenceDate(item);
    setInstance(null);
    if (!date) {
      window.alert('无法删除：任务没有设置日期');
      return;
    }
    taskWrites.skipInstance(getBaseId(item.id), date).then(
      () => markSkipped(getBaseId(item.id), dayKey(date)),
      (error) => window.alert(`删除失败: ${error instanceof Error && error.message ? error.message : '未知错误'}`),
    );
  };

  const drawerContent = drawer && drawerView(drawer, columns[drawer.column], skipped, today);

  return (
    <section className="board" aria-labelledby="board-title">
      <BoardHeader onDeleteList={confirmDeleteList} scheduleButton={scheduleButton} />
      <div className="board__strip" ref={stripRef} onScroll={(event) => follow(event.currentTarget, boardRef.current)}>
        {KANBAN_COLUMNS.map(({ id, title, color }) => (
          <div key={id} className="board__strip-cell">
            <ColumnHeading title={title} color={color} count={columns[id].items.length} overdueTotal={columns[id].overdue.length} onAdd={columnActions[id].onAdd} />
          </div>
        ))}
      </div>
      <div
        className="board__columns"
        ref={boardRef}
        onScroll={(event) => follow(event.currentTarget, stripRef.current)}
        {...navigation}
      >
        <CardFocusContext.Provider value={cardFocus}>
          {KANBAN_COLUMNS.map(({ id, title, color }) => (
            <BoardColumn
              key={id}
              title={title}
              accentColor={color}
              items={columns[id].items}
              overdueItems={columns[id].overdueShown}
              overdueTotal={columns[id].overdue.length}
              pageSize={PAGED[id] ? 5 : undefined}
              groupRecurring={PAGED[id]}
              hideHeader
              subtaskCounts={subtaskCounts}
              today={today}
              drawLimit={drawLimit}
              {...actions}
              {...columnActions[id]}
            />
          ))}
        </CardFocusContext.Provider>
      </div>
      {/* The assistant side panel's and guide dialog's places. */}
      <div className="board__slot" data-slot="assistant-panel">
        {assistant}
      </div>
      {confirmation.dialog}
      {helpOpen && <KeyboardHelp onClose={() => setHelpOpen(false)} />}
      {drawer && drawerContent && (
        <TaskDrawer
          {...drawerContent}
          lists={lists}
          subtaskCounts={subtaskCounts}
          today={today}
          {...actions}
          onClose={() => setDrawer(null)}
        />
      )}
      {instance && (
        <InstanceDialog
          item={instance}
          completed={occursIn(completed, instance)}
          overdue={instance.taskState !== 'done' && !!instance.dueDate && Date.parse(instance.dueDate) < today}
          onClose={() => setInstance(null)}
          onEditPlan={() => {
            setInstance(null);
            store().setSelectedTask(getBaseId(instance.id));
            store().setEditModalOpen(true);
          }}
          onCompleted={() => {
            const date = getOccurrenceDate(instance);
            if (date) markCompleted(getBaseId(instance.id), dayKey(date));
            setInstance(null);
          }}
          onSkip={() => skipOccurrence(instance)}
          onDeletePlan={() => {
            void deleteTask(getBaseId(instance.id));
            setInstance(null);
          }}
        />
      )}
    </section>
  );
}

function drawerView(drawer: Drawer, content: ColumnContent, skipped: ReturnType<typeof useOccurrenceHistory>['skipped'], today: number) {
  const title = KANBAN_COLUMNS.find((c) => c.id === drawer.column)!.title;
  if (drawer.kind === 'overdue') {
    const items = withoutSkipped(content.overdue, skipped);
    return {
      title: `${title} — 逾期任务`,
      subtitle: `共 ${items.length} 条逾期任务`,
      items,
      emptyText: '没有匹配的逾期任务',
      overdueDays: (task: Task) => {
        const end = effectiveEndMs(task);
        return end === null || end >= today ? 0 : calendarDaysBetween(today, end);
      },
    };
  }
  const done = drawer.kind === 'done';
  const items = content.items.filter((t) => (t.taskState === 'done') === done);
  const word = done ? '已完成' : '待完成';
  return { title: `${title} — ${word}任务`, subtitle: `共 ${items.length} 条${word}任务`, items, emptyText: '没有匹配的任务' };
}
