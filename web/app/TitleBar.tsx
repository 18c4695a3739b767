import type { MouseEvent } from 'react';
import { cn } from '../lib/cn';
import { nativeShell, platformOperation } from '../lib/native';
import './TitleBar.css';

const isMac = () => navigator.platform.toLowerCase().includes('mac');

function startDragging(event: MouseEvent<HTMLElement>) {
  if (event.button !== 0 || (event.target as Element).closest('button')) return;
  platformOperation('window.startDragging').catch(() => undefined);
}

/** The main window's own title bar; on macOS the system draws the window buttons. */
export function TitleBar() {
  const mac = isMac();
  const bridge = nativeShell() ? window.electronAPI : undefined;
  return (
    <header className={cn('title-bar', { 'title-bar--mac': mac })} onMouseDown={startDragging}>
      <span className="title-bar__title">Zorvik Corvane</span>
      {!mac && bridge && (
        <div className="title-bar__buttons">
          <button type="button" className="title-bar__button" aria-label="最小化" onClick={() => bridge.minimizeWindow()}>
            ─
          </button>
          <button type="button" className="title-bar__button" aria-label="最大化" onClick={() => bridge.maximizeWindow()}>
            □
          </button>
          <button
            type="button"
            className="title-bar__button title-bar__button--close"
            title="最小化到托盘"
            aria-label="最小化到托盘"
            onClick={() => (bridge.hideWindow ? bridge.hideWindow() : bridge.closeWindow())}
          >
            ✕
          </button>
        </div>
      )}
    </header>
  );
}
