import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { HashRouter } from 'react-router-dom';
import { nativeShell } from '../lib/native';
import { installErrorReporting } from '../lib/trackError';
import { App } from './App';
import { restoreClientState } from './clientStateStart';
import { installDesktopBridge } from './desktopBridge';
import { installFetchRouting } from './fetchRouting';
import { registerNativeListeners } from './nativeListeners';
import './app.css';

declare global {
  interface Window {
    /** Set at start: this document runs as the desktop program's web UI. */
    __CORVANE_DESKTOP__?: boolean;
  }
}

installErrorReporting();
window.__CORVANE_DESKTOP__ = true;
// The stylesheets are bundled and linked by the build, so nothing is injected here.
installFetchRouting(nativeShell()?.fetch);
installDesktopBridge();
try {
  registerNativeListeners();
} catch (error) {
  console.error('[main] setupStickyListeners failed:', error);
}

const root = document.getElementById('root');
if (!root) throw new Error('[main] missing #root element');
const render = () =>
  createRoot(root).render(
    <StrictMode>
      <HashRouter>
        <App />
      </HashRouter>
    </StrictMode>,
  );
// The first render shows what was kept: the user, the pins and the changes still to send.
restoreClientState().then(render, (error) => {
  console.error('[main] restoring the kept state failed:', error);
  render();
});
