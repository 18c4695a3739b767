// Dialogs can stack (the set-password dialog over the sign-in dialog, say): the page underneath
// scrolls again only once the last one has closed.

const open: symbol[] = [];
let overflowBefore = '';

export interface OpenModal {
  close(): void;
}

/** Registers an open dialog and locks the page's scrolling while any is open. */
export function openModal(): OpenModal {
  const token = Symbol('modal');
  if (open.length === 0) {
    overflowBefore = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
  }
  open.push(token);
  return {
    close: () => {
      const index = open.indexOf(token);
      if (index < 0) return;
      open.splice(index, 1);
      if (open.length === 0) document.body.style.overflow = overflowBefore;
    },
  };
}
