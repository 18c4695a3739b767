import type { MouseEvent } from 'react';
import { platformOperation } from '../lib/native';
import './TitleBar.css';

/**
 * Whether the main window draws its own title bar: only on macOS, where the window has no
 * system title bar and the system's buttons sit on ours. Elsewhere the window manager's frame
 * is the title bar, and its close hides the window to the tray.
 */
export function hasOwnTitleBar(platform: string): boolean {
  return platform.toLowerCase().includes('mac');
}

function startDragging(event: MouseEvent<HTMLElement>) {
  if (event.button !== 0 || (event.target as Element).closest('button')) return;
  platformOperation('window.startDragging').catch(() => undefined);
}

/** The main window's title bar on macOS; the system draws the window buttons at its left. */
export function TitleBar() {
  return (
    <header className="title-bar" onMouseDown={startDragging}>
      <span className="title-bar__title">Zorvik Corvane</span>
    </header>
  );
}
