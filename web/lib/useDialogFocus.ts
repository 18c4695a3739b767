import { useEffect, useRef, type RefObject } from 'react';

const FOCUSABLE = [
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'button:not([disabled])',
  'a[href]',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');

export interface DialogFocusOptions {
  /** While false the dialog neither traps nor moves focus. */
  active?: boolean;
  /** Called on Escape while this dialog is the topmost one. */
  onEscape?: () => void;
  /** What receives focus on open; the first focusable element when not given. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** Milliseconds before the initial focus moves (0: the next tick). */
  initialFocusDelay?: number;
  /** Gives focus back to what had it before the dialog opened. */
  restoreFocus?: boolean;
}

interface Layer {
  root: RefObject<HTMLElement | null>;
  onEscape: RefObject<(() => void) | undefined>;
}

// Dialogs stack (a confirm over the editor, say): keys belong to the topmost one only, so one
// Escape never closes two of them. Listening on the window lets a popover inside the dialog
// (which listens on the document) claim Escape first by calling preventDefault.
const layers: Layer[] = [];

function focusablesIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((element) => !element.closest('[hidden], [inert]'));
}

function onKeyDown(event: KeyboardEvent) {
  const top = layers[layers.length - 1];
  const root = top?.root.current;
  if (!top || !root) return;
  if (event.key === 'Escape') {
    // Escape while an input method is composing only cancels the composition.
    if (event.defaultPrevented || event.isComposing) return;
    const onEscape = top.onEscape.current;
    if (!onEscape) return;
    event.preventDefault();
    onEscape();
    return;
  }
  if (event.key !== 'Tab' || event.defaultPrevented) return;
  const active = document.activeElement;
  // A popover portalled out of the dialog (a date picker's calendar) keeps its own Tab order.
  if (active && active !== document.body && !root.contains(active)) return;
  const focusables = focusablesIn(root);
  if (focusables.length === 0) {
    event.preventDefault();
    return;
  }
  const first = focusables[0];
  const last = focusables[focusables.length - 1];
  const outside = !active || active === document.body;
  if (event.shiftKey && (outside || active === first)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (outside || active === last)) {
    event.preventDefault();
    first.focus();
  }
}

/**
 * Focus handling for a modal dialog: focus moves in on open, Tab and Shift+Tab cycle inside,
 * Escape calls `onEscape`, and focus goes back to where it was on close. Returns the ref for
 * the dialog's element. The focusable elements are looked up on every Tab, so content that
 * changes while the dialog is open is followed.
 */
export function useDialogFocus<T extends HTMLElement = HTMLDivElement>({
  active = true,
  onEscape,
  initialFocus,
  initialFocusDelay = 0,
  restoreFocus = true,
}: DialogFocusOptions = {}): RefObject<T | null> {
  const root = useRef<T>(null);
  const escape = useRef(onEscape);
  const initial = useRef(initialFocus);
  useEffect(() => {
    escape.current = onEscape;
    initial.current = initialFocus;
  });

  useEffect(() => {
    if (!active) return;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const layer: Layer = { root, onEscape: escape };
    if (layers.length === 0) window.addEventListener('keydown', onKeyDown);
    layers.push(layer);
    const timer = window.setTimeout(() => {
      const element = root.current;
      if (!element) return;
      const target = initial.current?.current ?? focusablesIn(element)[0] ?? element;
      if (target === element && !element.hasAttribute('tabindex')) element.tabIndex = -1;
      target.focus();
    }, initialFocusDelay);
    return () => {
      window.clearTimeout(timer);
      const index = layers.indexOf(layer);
      if (index >= 0) layers.splice(index, 1);
      if (layers.length === 0) window.removeEventListener('keydown', onKeyDown);
      if (restoreFocus && previous?.isConnected) previous.focus();
    };
  }, [active, initialFocusDelay, restoreFocus]);

  return root;
}
