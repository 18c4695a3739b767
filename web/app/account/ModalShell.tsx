import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { FocusTrap } from '../../components/FocusTrap';
import { cn } from '../../lib/cn';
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
 * The trap learns its first and last controls once, so the dialogs keep those two the same
 * whatever panel they show.
 */
export function ModalShell({ titleId, onClose, className, children }: ModalShellProps) {
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });

  useEffect(() => {
    const modal = openModal();
    const onKeyDown = (event: KeyboardEvent) => {
      // Escape while an input method is composing only cancels the composition.
      if (event.key === 'Escape' && !event.isComposing && modal.isTopmost()) close.current();
    };
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      modal.close();
    };
  }, []);

  return createPortal(
    <div
      className="account-modal"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <FocusTrap className={cn('account-modal__panel', className)}>
        <div role="dialog" aria-modal="true" aria-labelledby={titleId}>
          {children}
        </div>
      </FocusTrap>
    </div>,
    document.body,
  );
}
