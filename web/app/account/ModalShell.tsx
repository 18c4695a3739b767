import { useEffect, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { cn } from '../../lib/cn';
import { useDialogFocus } from '../../lib/useDialogFocus';
import { openModal } from './modalStack';
import './ModalShell.css';

export interface ModalShellProps {
  /** The id of the element holding the dialog's title. */
  titleId: string;
  onClose(): void;
  className?: string;
  children: ReactNode;
}

/**
 * The account dialogs' modal frame: a portal over a dimmed, blurred backdrop that closes on
 * Escape and on a press outside the panel, with focus kept inside and given back on close.
 */
export function ModalShell({ titleId, onClose, className, children }: ModalShellProps) {
  const panel = useDialogFocus({ onEscape: onClose });

  useEffect(() => {
    const modal = openModal();
    return () => modal.close();
  }, []);

  return createPortal(
    <div
      className="account-modal"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={panel} className={cn('account-modal__panel', className)}>
        <div role="dialog" aria-modal="true" aria-labelledby={titleId}>
          {children}
        </div>
      </div>
    </div>,
    document.body,
  );
}
