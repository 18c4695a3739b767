import { useState } from 'react';
import { useSearchParams } from 'react-router-dom';
import { DEFAULT_STICKY_COLOR, useDesktopStore } from './desktopStore';
import { StickyNote } from './sticky/StickyNote';
import { useStickyTaskSource } from './sticky/stickyTaskSource';
import './StickyNotePage.css';

/** The page of one sticky window: the pinned task as a note. */
export function StickyNotePage() {
  const [query] = useSearchParams();
  const taskId = query.get('taskId') ?? '';
  const note = useDesktopStore((s) => (s.isStuck(taskId) ? s.stickyNotes[taskId] : undefined));
  const color = note?.color ?? DEFAULT_STICKY_COLOR;
  const alwaysOnTop = note?.alwaysOnTop ?? true;
  const { tasks, loaded } = useStickyTaskSource(taskId);
  const task = taskId ? tasks.find((candidate) => candidate.id === taskId) : undefined;
  // Shown once and gone since: deleted here or elsewhere, or the service refused it as gone.
  const [seen, setSeen] = useState(false);
  if (task && !seen) setSeen(true);

  return (
    <>
      {task ? (
        <StickyNote
          task={task}
          subtasks={tasks.filter((candidate) => candidate.parentId === taskId)}
          color={color}
          alwaysOnTop={alwaysOnTop}
        />
      ) : (
        <div className="sticky-note sticky-note--empty" style={{ background: color }}>
          {taskId && (loaded || seen) ? (
            <>
              <p>该任务已不存在（可能已在其他窗口删除）</p>
              <button type="button" className="sticky-note__close" onClick={() => void window.electronAPI?.closeStickyWindow(taskId)}>
                取消固定
              </button>
            </>
          ) : taskId ? (
            <>
              <p>任务数据加载中...</p>
              <button type="button" className="sticky-note__close" onClick={() => void window.electronAPI?.closeStickyWindow(taskId)}>
                关闭便签
              </button>
            </>
          ) : (
            <p>任务不存在</p>
          )}
        </div>
      )}
      {/* The window's task id, for the end-to-end tests that check what the shell opened. */}
      <span hidden data-testid="sticky-task-id">
        {taskId}
      </span>
    </>
  );
}
