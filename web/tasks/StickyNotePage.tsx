import { useSearchParams } from 'react-router-dom';
import { DEFAULT_STICKY_COLOR, useDesktopStore } from './desktopStore';
import './StickyNotePage.css';

/** The page of one sticky window; for now it shows which task it belongs to. */
export function StickyNotePage() {
  const [query] = useSearchParams();
  const taskId = query.get('taskId') ?? '';
  const color = useDesktopStore((s) => (s.isStuck(taskId) ? s.stickyNotes[taskId].color : DEFAULT_STICKY_COLOR));
  return (
    <article className="sticky-note" style={{ background: color }}>
      <p className="sticky-note__label">便签</p>
      <p className="sticky-note__task" data-testid="sticky-task-id">
        {taskId}
      </p>
    </article>
  );
}
