import type { InstanceRecord } from '../../lib/tasks/types';

const MARKS = {
  done: { mark: '✓', tip: ' ✓ 已完成', className: 'task-editor__history-cell--done' },
  skipped: { mark: '—', tip: ' — 已跳过', className: 'task-editor__history-cell--skipped' },
  missed: { mark: '✗', tip: ' ✗ 未完成', className: 'task-editor__history-cell--missed' },
};

export function HistoryGrid({ records, loading }: { records: InstanceRecord[]; loading: boolean }) {
  const completed = records.filter((record) => record.completedAt).length;
  return (
    <section className="task-editor__section" aria-label="完成历史">
      <div className="task-editor__section-head">
        <span>完成历史</span>
        <span className="task-editor__muted">
          {completed}/{records.length} 完成
        </span>
      </div>
      {loading ? (
        <p className="task-editor__muted">加载中...</p>
      ) : records.length === 0 ? (
        <p className="task-editor__muted">暂无记录</p>
      ) : (
        <div className="task-editor__history">
          {records.slice(0, 28).map((record) => {
            const date = new Date(record.scheduledDate);
            const kind = record.completedAt ? MARKS.done : record.skipped ? MARKS.skipped : MARKS.missed;
            return (
              <div key={record.id} className={`task-editor__history-cell ${kind.className}`} title={date.toLocaleDateString() + kind.tip}>
                <span>{date.getDate()}</span>
                <span>{kind.mark}</span>
              </div>
            );
          })}
        </div>
      )}
    </section>
  );
}
