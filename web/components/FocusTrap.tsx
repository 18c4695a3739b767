import { useEffect, useRef, type ReactNode } from 'react';

const FOCUSABLE = [
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'button:not([disabled])',
  'a[href]',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');

export interface FocusTrapProps {
  active?: boolean;
  /** Focuses the first focusable element on the next tick. */
  initialFocus?: boolean;
  /** Returns focus to the element that had it before activation. */
  restoreFocus?: boolean;
  className?: string;
  children: ReactNode;
}

/** Keeps Tab and Shift+Tab cycling among the focusable elements inside. */
export function FocusTrap({ active = true, initialFocus = true, restoreFocus = true, className, children }: FocusTrapProps) {
  const container = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const root = container.current;
    if (!active || !root) return;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    // Collected once, on activation.
    const focusables = Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE));
    const timer = initialFocus ? window.setTimeout(() => focusables[0]?.focus(), 0) : undefined;

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Tab') return;
      if (focusables.length === 0) {
        event.preventDefault();
        return;
      }
      const first = focusables[0];
      const last = focusables[focusables.length - 1];
      if (event.shiftKey && document.activeElement === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && document.activeElement === last) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => {
      window.clearTimeout(timer);
      document.removeEventListener('keydown', onKeyDown);
      if (restoreFocus) previous?.focus();
    };
  }, [active, initialFocus, restoreFocus]);

  return (
    <div ref={container} className={className}>
      {children}
    </div>
  );
}
