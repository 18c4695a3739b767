import { useEffect } from 'react';
import { useSearchParams } from 'react-router-dom';
import { pickerValueFromIso } from '../components/DateTimePicker/value';
import { TaskEditor, type EditorMode } from './editor/TaskEditor';
import { emitStoreChanged, taskActions } from './taskActions';
import { useTaskStore } from './taskStore';
import './TaskModalPage.css';

const QUERY_KEYS = [
  ['mode', 'modal-mode'],
  ['taskId', 'modal-task-id'],
  ['defaultDue', 'modal-default-due'],
  ['defaultListId', 'modal-default-list-id'],
] as const;

/** Clears this window's request flag, tells every window to reload, and closes the native window. */
function closeTaskModal(mode: EditorMode) {
  if (mode === 'edit') taskActions().setEditModalOpen(false);
  else taskActions().setCreateModalOpen(false);
  emitStoreChanged();
  if (window.electronAPI) void window.electronAPI.closeTaskModalWindow();
  else window.close();
}

/** The task modal window: the task editor at full window size. */
export function TaskModalPage() {
  const [query] = useSearchParams();
  const mode: EditorMode = query.get('mode') === 'edit' ? 'edit' : 'create';
  const taskId = query.get('taskId') || null;
  const storeDefaultDue = useTaskStore((s) => s.createModalDefaultDueDate);
  const storeDefaultListId = useTaskStore((s) => s.createModalDefaultListId);
  const defaultDue = query.get('defaultDue') || storeDefaultDue;
  const defaultListId = query.get('defaultListId') || storeDefaultListId;

  useEffect(() => {
    if (mode === 'edit' && taskId) taskActions().setSelectedTask(taskId);
  }, [mode, taskId]);

  return (
    <section className="task-modal">
      <TaskEditor
        mode={mode}
        defaultTime={pickerValueFromIso(defaultDue)}
        defaultListId={defaultListId}
        onClose={() => closeTaskModal(mode)}
      />
      {/* The window's route query, for the end-to-end tests that check what the shell opened. */}
      <dl hidden>
        {QUERY_KEYS.map(([key, testId]) => (
          <dd key={key} data-testid={testId}>
            {query.get(key) ?? ''}
          </dd>
        ))}
      </dl>
    </section>
  );
}
