import { useEffect, useRef, useState } from 'react';
import type { Task, TaskList } from '../../lib/tasks/types';
import './ListSwitcher.css';

interface ListSwitcherProps {
  lists: readonly TaskList[];
  tasks: readonly Task[];
  currentListId: string | null;
  onSelect(listId: string | null): void;
  onAdd(name: string): Promise<void>;
  /** Asks before deleting; the switcher has already refused lists that still hold tasks. */
  onDelete(list: TaskList): void;
}

/** The header's list menu: choose, create and delete task lists. */
export function ListSwitcher({ lists, tasks, currentListId, onSelect, onAdd, onDelete }: ListSwitcherProps) {
  const [open, setOpen] = useState(false);
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const root = useRef<HTMLDivElement>(null);
  const current = lists.find((l) => l.id === currentListId);

  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const choose = (listId: string | null) => {
    onSelect(listId);
    setOpen(false);
    setAdding(false);
  };
  const cancel = () => {
    setAdding(false);
    setName('');
  };
  const submit = async () => {
    const trimmed = name.trim();
    if (!trimmed) return;
    try {
      await onAdd(trimmed);
      cancel();
    } catch (error) {
      console.error('[KanbanPage] create list failed:', error);
    }
  };
  const remove = (list: TaskList) => {
    if (tasks.some((t) => t.listId === list.id)) {
      window.alert('该清单下还有任务，请先将任务移出或删除后再删除清单');
      return;
    }
    onDelete(list);
  };

  return (
    <div className="list-switcher" ref={root}>
      <button type="button" className="list-switcher__button" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>
        {current ? (
          <>
            <span className="list-switcher__dot" style={{ background: current.color }} aria-hidden="true" />
            <span className="list-switcher__name">{current.name}</span>
          </>
        ) : (
          <>
            <span aria-hidden="true">⇅</span> 切换清单
          </>
        )}
      </button>
      {open && (
        <div className="list-switcher__menu" role="menu">
          <button type="button" role="menuitem" className={`list-switcher__entry${current ? '' : ' list-switcher__entry--current'}`} onClick={() => choose(null)}>
            <span className="list-switcher__dot" style={{ background: '#94A3B8' }} aria-hidden="true" />
            <span className="list-switcher__name">全部任务</span>
          </button>
          {lists.map((list) => (
            <div key={list.id} className={`list-switcher__entry${list.id === current?.id ? ' list-switcher__entry--current' : ''}`}>
              <button type="button" role="menuitem" className="list-switcher__choose" onClick={() => choose(list.id)}>
                <span className="list-switcher__dot" style={{ background: list.color }} aria-hidden="true" />
                <span className="list-switcher__name">{list.name}</span>
              </button>
              <button type="button" className="list-switcher__delete" title="删除清单" aria-label={`删除清单${list.name}`} onClick={() => remove(list)}>
                ✕
              </button>
            </div>
          ))}
          {adding ? (
            <div className="list-switcher__new">
              <input
                autoFocus
                placeholder="清单名称"
                value={name}
                onChange={(e) => setName(e.target.value)}
                onKeyDown={(e) => e.key === 'Enter' && void submit()}
              />
              <button type="button" title="确定" aria-label="确定" onClick={() => void submit()}>
                ✔
              </button>
              <button type="button" title="取消" aria-label="取消" onClick={cancel}>
                ✕
              </button>
            </div>
          ) : (
            <button type="button" className="list-switcher__entry list-switcher__add" onClick={() => setAdding(true)}>
              <span aria-hidden="true">＋</span> 新建清单
            </button>
          )}
        </div>
      )}
    </div>
  );
}
