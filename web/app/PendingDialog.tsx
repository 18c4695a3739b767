import { useId } from 'react';
import { Button } from '../components/Button';
import { FocusTrap } from '../components/FocusTrap';
import '../components/ConfirmDialog.css';

interface PendingDialogProps {
  title: string;
  onClose(): void;
}

/** Holds the place of a dialog whose form is not built yet, so its request is visible. */
export function PendingDialog({ title, onClose }: PendingDialogProps) {
  const titleId = useId();
  return (
    <div className="confirm-dialog__overlay">
      <FocusTrap className="confirm-dialog__panel">
        <div role="dialog" aria-modal="true" aria-labelledby={titleId}>
          <h2 id={titleId} className="confirm-dialog__title">
            {title}
          </h2>
          <p className="confirm-dialog__message">该功能即将推出</p>
          <div className="confirm-dialog__actions">
            <Button variant="secondary" onClick={onClose}>
              关闭
            </Button>
          </div>
        </div>
      </FocusTrap>
    </div>
  );
}
