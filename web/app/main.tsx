import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoutes } from './AppRoutes';
import { installDesktopBridge } from './desktopBridge';
import { registerNativeListeners } from './nativeListeners';
import './app.css';

installDesktopBridge();
registerNativeListeners();

const root = document.getElementById('root');
if (!root) throw new Error('[main] missing #root element');
createRoot(root).render(
  <StrictMode>
    <AppRoutes />
  </StrictMode>,
);
