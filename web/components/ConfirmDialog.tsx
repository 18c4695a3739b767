import { useId, useRef, useState, type ReactElement } from 'react';
import { createPortal } from 'react-dom';
import { Button } from './Button';
import { useDialogFocus } from '../lib/useDialogFocus';
import './ConfirmDialog.css';

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  message?: string;
  confirmText?: string;
  cancelText?: string;
  /** "danger" draws the confirm button red; any other value draws it primary. */
  variant?: string;
  onConfirm(): void;
  onCancel(): void;
}

const CONFIRM_FOCUS_DELAY_MS = 50;

export function ConfirmDialog({
  open,
  title,
  message,
  confirmText = '确定',
  cancelText = '取消',
  variant = 'danger',
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const titleId = useId();
  const confirmButton = useRef<HTMLButtonElement>(null);
  // Above every other dialog, so Escape cancels this one and leaves the one beneath open.
  const panel = useDialogFocus({
    active: open,
    onEscape: onCancel,
    initialFocus: confirmButton,
    initialFocusDelay: CONFIRM_FOCUS_DELAY_MS,
  });

  if (!open) return null;
  return createPortal(
    <div
      className="confirm-dialog__overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onCancel();
      }}
    >
      <div ref={panel} className="confirm-dialog__panel">
        <div role="dialog" aria-modal="true" aria-labelledby={titleId}>
          <h2 id={titleId} className="confirm-dialog__title">
            {title}
          </h2>
          {message && <p className="confirm-dialog__message">{message}</p>}
          <div className="confirm-dialog__actions">
            <Button variant="secondary" onClick={onCancel}>
              {cancelText}
            </Button>
            <Button ref={confirmButton} variant={variant === 'danger' ? 'danger' : 'primary'} onClick={onConfirm}>
              {confirmText}
            </Button>
          </div>
        </div>
      </div>
    </div>,
    document.body,
  );
}

/** A question waiting for the user, and what confirming it does. */
export interface Confirmation {
  title: string;
  message: string;
  confirmText?: string;
  cancelText?: string;
  action(): void;
}

/** One confirm dialog for a component: `ask` opens it; `dialog` is rendered where it belongs. */
export function useConfirmation(): { ask(confirmation: Confirmation): void; dialog: ReactElement } {
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const dialog = (
    <ConfirmDialog
      open={confirmation !== null}
      title={confirmation?.title ?? ''}
      message={confirmation?.message}
      confirmText={confirmation?.confirmText}
      cancelText={confirmation?.cancelText}
      onConfirm={() => {
        const action = confirmation?.action;
        setConfirmation(null);
        action?.();
      }}
      onCancel={() => setConfirmation(null)}
    />
  );
  return { ask: setConfirmation, dialog };
}
