import { nativeShell } from '../lib/native';

function externalAddress(target: EventTarget | null): string | null {
  const link = target instanceof Element ? target.closest('a[href]') : null;
  if (!(link instanceof HTMLAnchorElement) || !/^https?:\/\//i.test(link.href)) return null;
  try {
    return new URL(link.href).origin === window.location.origin ? null : link.href;
  } catch {
    return null;
  }
}

/**
 * In the desktop shell a click on a link to another site opens the system browser instead
 * of navigating the window away; a plain browser keeps its own behaviour. Returns the removal.
 */
export function interceptExternalLinks(): () => void {
  const onClick = (event: MouseEvent) => {
    if (!nativeShell()) return;
    const address = externalAddress(event.target);
    if (!address) return;
    event.preventDefault();
    window.electronAPI?.openExternalUrl(address).catch(() => undefined);
  };
  document.addEventListener('click', onClick);
  return () => document.removeEventListener('click', onClick);
}
