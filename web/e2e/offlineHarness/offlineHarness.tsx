import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { restoreClientState } from '../../app/clientStateStart';
import { requestOf } from '../../lib/offline/operations';
import { useOfflineQueue } from '../../lib/offline/queue';
import { startOfflineSync } from '../../lib/offline/sync';
import { useTaskStore } from '../../tasks/taskStore';

// The real task store, offline layer and replay behind a few buttons, so that a browser test can
// act on tasks while the service is away (the task editor is not needed for that).
function Harness() {
  const tasks = useTaskStore((s) => s.tasks);
  const pending = useOfflineQueue((s) => s.operations);
  const refused = useTaskStore((s) => s.refusedChanges);
  const [title, setTitle] = useState('');
  const [error, setError] = useState('');
  useEffect(startOfflineSync, []);
  useEffect(() => {
    void useTaskStore.getState().loadFromApi();
  }, []);
  const run = (action: () => Promise<unknown>) => () => {
    setError('');
    action().catch((e: unknown) => setError(e instanceof Error ? e.message : String(e)));
  };
  const byTitle = () => useTaskStore.getState().tasks.find((t) => t.title === title);
  const store = useTaskStore.getState;
  return (
    <main>
      <input aria-label="标题" value={title} onChange={(e) => setTitle(e.target.value)} />
      <button onClick={run(() => store().addTask({ title }))}>新建</button>
      <button onClick={run(async () => store().updateTask(byTitle()!.id, { description: '离线修改' }))}>修改</button>
      <button onClick={run(async () => store().toggleTaskStatus(byTitle()!.id))}>完成</button>
      <button onClick={run(async () => store().updateTask(byTitle()!.id, { importance: 'urgent' as never }))}>无效修改</button>
      <output aria-label="错误">{error}</output>
      <output aria-label="未能同步">{refused ?? ''}</output>
      <ul aria-label="任务">
        {tasks.map((t) => (
          <li key={t.id} data-id={t.id}>
            {t.title}|{t.taskState}|{t.description ?? ''}
          </li>
        ))}
      </ul>
      <ul aria-label="待同步">
        {pending.map((op) => (
          <li key={op.id}>
            {requestOf(op.operation).method} {requestOf(op.operation).path} {op.retryCount}
          </li>
        ))}
      </ul>
    </main>
  );
}

void restoreClientState().then(() => createRoot(document.getElementById('root')!).render(<Harness />));
