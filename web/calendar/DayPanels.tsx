import { useState } from 'react';
import { createPortal } from 'react-dom';
import { useDialogFocus } from '../lib/useDialogFocus';
import { isCompleted, isOverdue, isRecurring, taskColor, WEEKDAY_NAMES, type CalendarTask, type DaySets } from './calendarModel';
import { TaskRow } from './TaskRow';

interface DayTasksProps {
  day: Date;
  tasks: readonly CalendarTask[];
  completed: DaySets;
  todayStart: number;
  onTaskClick(task: CalendarTask): void;
}

const monthDay = (day: Date) => `${day.getMonth() + 1}月${day.getDate()}日`;

function rows(tasks: readonly CalendarTask[], props: DayTasksProps, done: boolean) {
  return tasks.map((task) => (
    <TaskRow
      key={task.id}
      task={task}
      color={taskColor(task, props.todayStart)}
      recurring={isRecurring(task)}
      overdue={!done && isOverdue(task, props.todayStart)}
      completed={done}
      onClick={() => props.onTaskClick(task)}
    />
  ));
}

function split(tasks: readonly CalendarTask[], completed: DaySets) {
  const open: CalendarTask[] = [];
  const done: CalendarTask[] = [];
  for (const task of tasks) (isCompleted(task, completed) ? done : open).push(task);
  return { open, done };
}

/** The day view: the day's tasks, open ones first, then the completed ones. */
export function DayView(props: DayTasksProps & { onCreate(): void }) {
  const { day, tasks, completed } = props;
  const { open, done } = split(tasks, completed);
  return (
    <div className="calendar-day">
      <div className="calendar-day__head">
        <div>
          <h2 className="calendar-day__title">
            {monthDay(day)} 星期{WEEKDAY_NAMES[day.getDay()]}
          </h2>
          <p className="calendar-day__summary">
            共 {tasks.length} 个任务 · {open.length} 待完成
          </p>
        </div>
        <button type="button" className="calendar__primary" onClick={props.onCreate}>
          + 新建任务
        </button>
      </div>
      {tasks.length === 0 ? (
        <div className="calendar-day__empty">
          <span className="calendar-day__empty-icon" aria-hidden="true">
            📅
          </span>
          <p>今天没有任务</p>
          <button type="button" className="calendar__link" onClick={props.onCreate}>
            创建一个
          </button>
        </div>
      ) : (
        <>
          {open.length > 0 && (
            <section className="calendar-group">
              <h3 className="calendar-group__title">待完成</h3>
              <ul className="calendar-group__rows">{rows(open, props, false)}</ul>
            </section>
          )}
          {done.length > 0 && (
            <section className="calendar-group">
              <h3 className="calendar-group__title">已完成</h3>
              <ul className="calendar-group__rows">{rows(done, props, true)}</ul>
            </section>
          )}
        </>
      )}
    </div>
  );
}

/** The drawer that "更多" opens: every task of one day, at the window's right edge. */
export function DayDrawer(props: DayTasksProps & { onClose(): void; onCreate(): void }) {
  const { day, tasks, completed, onClose } = props;
  const [doneOpen, setDoneOpen] = useState(true);
  const { open, done } = split(tasks, completed);

  const dialog = useDialogFocus<HTMLElement>({ onEscape: onClose });

  return createPortal(
    <div className="calendar-drawer__backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <aside ref={dialog} className="calendar-drawer" role="dialog" aria-modal="true" aria-labelledby="calendar-drawer-title">
        <header className="calendar-drawer__head">
          <div>
            <h2 id="calendar-drawer-title" className="calendar-drawer__title">
              {monthDay(day)}
            </h2>
            <p className="calendar-drawer__summary">共 {tasks.length} 个任务</p>
          </div>
          <button type="button" className="calendar-drawer__close" aria-label="关闭" onClick={onClose}>
            ✕
          </button>
        </header>
        <div className="calendar-drawer__body">
          <ul className="calendar-group__rows">{rows(open, props, false)}</ul>
          {done.length > 0 && (
            <section className="calendar-group">
              <button
                type="button"
                className="calendar-group__toggle"
                aria-expanded={doneOpen}
                onClick={() => setDoneOpen((value) => !value)}
              >
                <span>已完成</span>
                <span className="calendar-group__count">{done.length}</span>
                <span className={doneOpen ? 'calendar-chevron calendar-chevron--open' : 'calendar-chevron'} aria-hidden="true">
                  ›
                </span>
              </button>
              {doneOpen && <ul className="calendar-group__rows">{rows(done, props, true)}</ul>}
            </section>
          )}
        </div>
        <footer className="calendar-drawer__foot">
          <button type="button" className="calendar__primary calendar__primary--wide" onClick={props.onCreate}>
            + 新建任务
          </button>
        </footer>
      </aside>
    </div>,
    document.body,
  );
}
