import type { ReactNode } from 'react';
import { IMPORTANCE, IMPORTANCE_VALUES } from '../model/enums';
import type { Importance, TaskList } from '../../lib/tasks/types';
import { useTaskStore } from '../taskStore';
import { ListSwitcher } from './ListSwitcher';

/** Title, list switcher, the create button, and the board's filters. */
export function BoardHeader({ onDeleteList, scheduleButton }: { onDeleteList(list: TaskList): void; scheduleButton?: ReactNode }) {
  const lists = useTaskStore((s) => s.lists);
  const tasks = useTaskStore((s) => s.tasks);
  const currentListId = useTaskStore((s) => s.currentListId);
  const searchQuery = useTaskStore((s) => s.searchQuery);
  const priorityFilter = useTaskStore((s) => s.priorityFilter);
  const { setSearchQuery, setPriorityFilter, setCurrentList, addList, setCreateModalOpen } = useTaskStore.getState();
  const current = lists.find((l) => l.id === currentListId);

  return (
    <>
      <div className="board__row">
        <div className="board__title-group">
          <h1 id="board-title" className="board__title">{current ? current.name : '全部任务'}</h1>
          {/* The smart-schedule button's place. */}
          <div className="board__slot" data-slot="smart-schedule">
            {scheduleButton}
          </div>
          <ListSwitcher lists={lists} tasks={tasks} currentListId={currentListId} onSelect={setCurrentList} onAdd={(name) => addList(name)} onDelete={onDeleteList} />
        </div>
        <button
          type="button"
          className="board__create"
          onClick={() => setCreateModalOpen(true, new Date().toISOString(), currentListId ?? null)}
        >
          <span aria-hidden="true">＋</span> 新建任务
        </button>
      </div>
      <div className="board__row">
        <p className="board__subtitle">{searchQuery || priorityFilter ? '筛选结果' : '管理你的任务，把重要的事情钉在桌面上'}</p>
        <div className="board__filters">
          <label className="board__search">
            <span aria-hidden="true">🔍</span>
            <input type="text" placeholder="搜索任务..." aria-label="搜索任务" value={searchQuery} onChange={(e) => setSearchQuery(e.target.value)} />
            {searchQuery && (
              <button type="button" aria-label="清除搜索" onClick={() => setSearchQuery('')}>
                ✕
              </button>
            )}
          </label>
          <select
            aria-label="重要度筛选"
            value={priorityFilter ?? ''}
            onChange={(e) => setPriorityFilter((e.target.value || null) as Importance | null)}
          >
            <option value="">全部重要度</option>
            {IMPORTANCE_VALUES.map((value) => (
              <option key={value} value={value}>
                {IMPORTANCE[value].long}
              </option>
            ))}
          </select>
        </div>
      </div>
    </>
  );
}
