import { serviceBaseUrl } from '../../lib/config';
import { nativeShell } from '../../lib/native';

export type ServicePage = '/terms' | '/privacy';

/**
 * Opens a page of the service's web site. The desktop's web assets hold no such pages, so
 * there it goes to the system browser; a plain browser opens a new tab.
 */
export function openServicePage(path: ServicePage): void {
  const url = serviceBaseUrl() + path;
  const bridge = window.electronAPI;
  if (nativeShell() && bridge) {
    bridge.openExternalUrl(url).catch((error) => console.error('[LoginDialog] opening a service page failed:', error));
    return;
  }
  window.open(url, '_blank', 'noopener');
}
