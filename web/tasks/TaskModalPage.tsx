import { useSearchParams } from 'react-router-dom';
import './TaskModalPage.css';

const FIELDS = [
  { key: 'mode', label: '模式', testId: 'modal-mode' },
  { key: 'taskId', label: '任务', testId: 'modal-task-id' },
  { key: 'defaultDue', label: '默认截止', testId: 'modal-default-due' },
  { key: 'defaultListId', label: '默认清单', testId: 'modal-default-list-id' },
] as const;

/** The task modal window's page until the editor is built: it echoes its route query. */
export function TaskModalPage() {
  const [query] = useSearchParams();
  return (
    <section className="task-modal" aria-labelledby="task-modal-title">
      <h1 id="task-modal-title">任务</h1>
      <dl className="task-modal__fields">
        {FIELDS.map(({ key, label, testId }) => (
          <div key={key} className="task-modal__field">
            <dt>{label}</dt>
            <dd data-testid={testId}>{query.get(key) ?? ''}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}
