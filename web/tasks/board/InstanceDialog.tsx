import { useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Button } from '../../components/Button';
import { useConfirmation } from '../../components/ConfirmDialog';
import { taskWrites } from '../../lib/offline/taskWrites';
import { useDialogFocus } from '../../lib/useDialogFocus';
import type { InstanceDialogProps as SharedInstanceDialogProps } from '../../lib/recurringInstances';
import { IMPORTANCE } from '../model/enums';
import { getBaseId, getOccurrenceDate } from '../../lib/tasks/records';
import type { Task } from '../../lib/tasks/types';
import { longDateTime, repeatLabel, shortDate } from './labels';
import './InstanceDialog.css';

export type InstanceDialogProps = SharedInstanceDialogProps<Task>;

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="instance-dialog__field">
      <div className="instance-dialog__label">{label}</div>
      <div className="instance-dialog__value">{children}</div>
    </div>
  );
}

/** One occurrence of a recurring task: complete it, skip it, or go to the whole plan. */
export function InstanceDialog({ item, completed, overdue, onClose, onEditPlan, onCompleted, onSkip, onDeletePlan }: InstanceDialogProps) {
  const [busy, setBusy] = useState(false);
  const confirmation = useConfirmation();
  const dialog = useDialogFocus({ onEscape: onClose });
  const occurrence = getOccurrenceDate(item);
  const importance = IMPORTANCE[item.importance] ?? IMPORTANCE.medium;

  const complete = async () => {
    if (!occurrence) return;
    setBusy(true);
    try {
      await taskWrites.completeInstance(getBaseId(item.id), occurrence);
      onCompleted();
    } catch (error) {
      console.error('[TaskInstanceModal] complete instance failed:', error);
    } finally {
      setBusy(false);
    }
  };

  return createPortal(
    <div className="instance-dialog__overlay" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={dialog} className="instance-dialog" role="dialog" aria-modal="true" aria-label="周期任务详情">
        <header className="instance-dialog__header">
          <h2>周期任务详情</h2>
          <button type="button" className="instance-dialog__close" aria-label="关闭详情" onClick={onClose}>
            ✕
          </button>
        </header>
        <div className="instance-dialog__freq">
          <span>🔄</span> <span>{repeatLabel(item, '重复任务')}</span>
          {completed && <span className="instance-dialog__done">已完成</span>}
        </div>
        <Field label="任务标题">{item.title}</Field>
        {item.startDate && <Field label="开始时间">{longDateTime(new Date(item.startDate))}</Field>}
        {item.dueDate && <Field label="截止时间">{longDateTime(new Date(item.dueDate))}</Field>}
        <Field label="重要度">
          <span className="instance-dialog__dot" style={{ background: importance.color }} aria-hidden="true" /> {importance.short}
        </Field>
        {item.description && (
          <Field label="描述">
            <span className="instance-dialog__description">{item.description}</span>
          </Field>
        )}
        <footer className="instance-dialog__footer">
          {!completed && (
            <Button className="instance-dialog__wide" disabled={busy} onClick={complete}>
              {busy ? '标记中...' : '✓ 完成本周期'}
            </Button>
          )}
          <div className="instance-dialog__row">
            <Button
              variant="outline-danger"
              onClick={() =>
                confirmation.ask({
                  title: '删除本期任务',
                  message: `确定仅删除${occurrence ? shortDate(new Date(occurrence)) : '本期'}这一期任务？`,
                  action: onSkip,
                })
              }
            >
              删除本期
            </Button>
            <Button
              variant="outline-danger"
              onClick={() =>
                confirmation.ask({
                  title: '删除重复计划',
                  message: '确定删除整个重复计划？已完成的实例保留，已固化的实体任务不受影响。',
                  action: onDeletePlan,
                })
              }
            >
              删除整个计划
            </Button>
          </div>
          {overdue ? (
            <Button variant="outline" className="instance-dialog__wide" onClick={onClose}>
              关闭
            </Button>
          ) : (
            <div className="instance-dialog__row">
              <Button variant="outline" onClick={onEditPlan}>
                编辑重复计划
              </Button>
              <Button variant="outline" onClick={onClose}>
                关闭
              </Button>
            </div>
          )}
        </footer>
      </div>
      {confirmation.dialog}
    </div>,
    document.body,
  );
}
