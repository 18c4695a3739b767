import type { MouseEvent } from 'react';
import { platformOperation } from '../../lib/native';
import { useDesktopStore } from '../desktopStore';
import type { Task, TaskUpdateBody } from '../../lib/tasks/types';
import { emitStoreChanged, taskActions } from '../taskActions';
import { InlineText } from './InlineText';
import { StickySubtasks } from './StickySubtasks';
import { StickyToolbar } from './StickyToolbar';

const CLOSE_AFTER_COMPLETION_MS = 300;

interface Props {
  task: Task;
  subtasks: Task[];
  color: string;
  alwaysOnTop: boolean;
}

const closeNote = (taskId: string) => window.electronAPI?.closeStickyWindow(taskId);

function startDragging(event: MouseEvent) {
  if (event.button === 0) platformOperation('window.startDragging').catch(() => undefined);
}

const dueText = (iso: string) =>
  new Date(iso).toLocaleString('zh-CN', { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });

/** A pinned task as a note: in-place title and description, subtasks and the note's own toolbar. */
export function StickyNote({ task, subtasks, color, alwaysOnTop }: Props) {
  const update = (changes: TaskUpdateBody) =>
    taskActions()
      .updateTask(task.id, changes)
      // The board and the editor keep their own copies; a failed update shows in the store's banner.
      .then(emitStoreChanged, () => {});

  const toggleOnTop = () => {
    const next = !alwaysOnTop;
    useDesktopStore
      .getState()
      .setStickyAlwaysOnTop(task.id, next)
      .then(() => window.electronAPI?.setStickyAlwaysOnTop(task.id, next))
      .catch((error) => console.error('[StickyNote] keeping always-on-top failed:', error));
  };

  const complete = async () => {
    const inStore = () => taskActions().tasks.some((t) => t.id === task.id);
    const held = inStore();
    try {
      await taskActions().toggleTaskStatus(task.id);
      // The service no longer has the task: the note stays and says so instead of closing.
      if (held && !inStore()) return;
      emitStoreChanged();
    } catch {
      // Failures show in the store's banner.
    }
    // The note closes whether or not the change reached the service.
    window.setTimeout(() => void closeNote(task.id), CLOSE_AFTER_COMPLETION_MS);
  };

  const tearOff = () => {
    void closeNote(task.id);
    useDesktopStore
      .getState()
      .unstickTask(task.id)
      .catch((error) => console.error('[StickyNote] unpinning failed:', error));
  };

  return (
    <article className="sticky-note" style={{ background: color }}>
      <div className="sticky-note__drag" data-testid="sticky-drag-region" onMouseDown={startDragging} />
      <StickyToolbar
        alwaysOnTop={alwaysOnTop}
        onToggleOnTop={toggleOnTop}
        onColor={(next) =>
          useDesktopStore
            .getState()
            .setStickyColor(task.id, next)
            .catch((error) => console.error('[StickyNote] keeping the colour failed:', error))
        }
        onComplete={() => void complete()}
        onTearOff={tearOff}
      />
      <div className="sticky-note__body">
        <InlineText
          value={task.title}
          editHint="点击编辑标题"
          inputLabel="便签标题"
          className="sticky-note__title"
          onCommit={(text) => {
            const title = text.trim();
            if (title && title !== task.title) update({ title });
          }}
        >
          {task.title}
        </InlineText>
        {task.dueDate && (
          <p className="sticky-note__due">
            <svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true">
              <circle cx="8" cy="8" r="6" fill="none" stroke="currentColor" strokeWidth="1.3" />
              <path d="M8 4.5V8l2.5 1.5" fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinecap="round" />
            </svg>
            {dueText(task.dueDate)}
          </p>
        )}
        <InlineText
          value={task.description ?? ''}
          editHint="点击编辑描述"
          inputLabel="便签描述"
          multiline
          className="sticky-note__description"
          onCommit={(text) => {
            const description = text.trim();
            if (description !== (task.description ?? '')) update({ description: description || null });
          }}
        >
          {task.description ? task.description : <span className="sticky-note__placeholder">点击添加描述...</span>}
        </InlineText>
        {subtasks.length > 0 && <StickySubtasks subtasks={subtasks} />}
      </div>
    </article>
  );
}
