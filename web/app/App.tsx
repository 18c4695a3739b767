import { Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { isGuest, useAuthStore } from '../lib/account/authStore';
import { listenNative } from '../lib/native';
import { useThemeStore } from '../lib/theme';
import { WINDOW_EVENTS } from '../lib/windowEvents';
import { usePomodoroStore } from '../pomodoro/pomodoroStore';
import { startOfflineSync } from '../lib/offline/sync';
import { useTaskStore } from '../tasks/taskStore';
import { AppRoutes } from './AppRoutes';
import { startDeepLinkHandling } from './deepLink';
import { Banners } from './Banners';
import { ErrorBoundary } from './ErrorBoundary';
import { interceptExternalLinks } from './externalLinks';
import { lazyNamed } from './lazyNamed';
import { startLiveEvents } from './live/liveEvents';
import { followLiveUpdates } from './live/liveUpdates';
import { startNotificationPoll } from './notifications/notificationPoll';
import { bootstrapSession, runGuestBootstrap } from './session';
import { hasOwnTitleBar, TitleBar } from './TitleBar';
import { Toaster } from './Toaster';
import { createSessionEndHandler, showToastFromEvent } from './windowEventHandlers';
import './App.css';

export type WindowKind = 'main' | 'sticky' | 'task-modal';

export function windowKind(pathname: string): WindowKind {
  if (pathname === '/sticky') return 'sticky';
  if (pathname === '/task-modal') return 'task-modal';
  return 'main';
}

const tasks = () => useTaskStore.getState();

// Main window only, and it brings the date parser with its lunar calendar: a note never loads it.
const QuickCreateBar = lazyNamed(() => import('./quickCreate/QuickCreateBar'), 'QuickCreateBar');
// Opened now and then, and never in most windows.
const LoginDialog = lazyNamed(() => import('./account/LoginDialog'), 'LoginDialog');
const SetPasswordDialog = lazyNamed(() => import('./account/SetPasswordDialog'), 'SetPasswordDialog');

/** The tray's "开始番茄钟" starts the timer this long after showing the pomodoro page. */
const POMODORO_START_DELAY_MS = 300;

function listenWindow(name: string, handler: (event: Event) => void): () => void {
  window.addEventListener(name, handler);
  return () => window.removeEventListener(name, handler);
}

/** The root of every window: start-up effects, the frame around the page, and its dialogs. */
export function App() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const kind = windowKind(pathname);
  const isMainWindow = kind === 'main';
  // The administration console is no place to capture tasks: no quick-create button over it.
  const inConsole = pathname === '/admin' || pathname.startsWith('/admin/');
  const [loginOpen, setLoginOpen] = useState(false);
  const [setPasswordOpen, setSetPasswordOpen] = useState(false);
  const [initError, setInitError] = useState<string | null>(null);
  const bootstrapped = useRef(false);

  const guestBootstrap = useCallback(() => runGuestBootstrap(setInitError), []);

  useEffect(() => useThemeStore.getState().init(), []);

  useEffect(interceptExternalLinks, []);

  useEffect(startOfflineSync, []);

  // One live stream per device, in the main window; the others hear from it.
  useEffect(() => (isMainWindow ? startLiveEvents() : followLiveUpdates()), [isMainWindow]);

  useEffect(() => (isMainWindow ? startNotificationPoll() : undefined), [isMainWindow]);

  useEffect(() => {
    const sessionEnd = createSessionEndHandler();
    const removals = [
      listenWindow(WINDOW_EVENTS.toast, showToastFromEvent),
      listenWindow(WINDOW_EVENTS.authError, () => {
        sessionEnd.onAuthError().catch((error) => console.error('[App] ending the expired session failed:', error));
      }),
      listenWindow(WINDOW_EVENTS.openLogin, () => setLoginOpen(true)),
      sessionEnd.dispose,
    ];
    return () => removals.forEach((remove) => remove());
  }, []);

  useEffect(() => startDeepLinkHandling({ closeLoginDialog: () => setLoginOpen(false) }), []);

  useEffect(() => {
    // Once per window, also under the double effects of strict mode.
    if (bootstrapped.current) return;
    bootstrapped.current = true;
    bootstrapSession(guestBootstrap, { restorePins: isMainWindow }).catch((error) =>
      console.error('[App] session bootstrap failed:', error),
    );
  }, [guestBootstrap, isMainWindow]);

  useEffect(
    () =>
      useAuthStore.subscribe(({ user }, previous) => {
        const signedIn = user && !isGuest(user) && (!previous.user || isGuest(previous.user));
        if (user !== previous.user && signedIn) tasks().loadFromApi();
      }),
    [],
  );

  useEffect(() => {
    const unlisteners = [
      listenNative('corvane:store-changed', () => {
        tasks()
          .loadFromApi()
          .catch((error) => console.error('[App] loadFromApi after store-changed failed:', error));
      }),
      // "sticky:closed" is answered by the start-up listeners, which unpin and tell the board.
      // Tray and shortcut actions reach every window but belong to the main one: a note or the
      // editor answering too would open the editor twice or turn itself into the pomodoro page.
      listenNative('task:create', () => {
        if (isMainWindow) tasks().setCreateModalOpen(true);
      }),
      listenNative('sticky:create', () => {
        const { selectedTaskId } = tasks();
        if (isMainWindow && selectedTaskId && window.electronAPI) window.electronAPI.createStickyWindow(selectedTaskId);
      }),
      listenNative('theme:toggle', () => useThemeStore.getState().toggleTheme()),
      listenNative('pomodoro:start', () => {
        if (!isMainWindow) return;
        navigate('/pomodoro');
        // The page mounts first; a timer that already runs is left alone (no second service record).
        window.setTimeout(() => {
          const pomodoro = usePomodoroStore.getState();
          if (!pomodoro.isRunning) pomodoro.start();
        }, POMODORO_START_DELAY_MS);
      }),
      listenNative('task-modal:closed', () =>
        useTaskStore.setState({
          isCreateModalOpen: false,
          isEditModalOpen: false,
          selectedTaskId: null,
          createModalDefaultDueDate: null,
          createModalDefaultListId: null,
        }),
      ),
    ];
    return () => unlisteners.forEach((unlisten) => unlisten());
  }, [navigate, isMainWindow]);

  useEffect(
    () =>
      useTaskStore.subscribe((state, previous) => {
        const bridge = window.electronAPI;
        if (!bridge) return;
        const defaults = [state.createModalDefaultDueDate, state.createModalDefaultListId] as const;
        if (state.isCreateModalOpen && !previous.isCreateModalOpen) bridge.createTaskModalWindow('create', null, ...defaults);
        if (state.isEditModalOpen && !previous.isEditModalOpen) bridge.createTaskModalWindow('edit', state.selectedTaskId, ...defaults);
        if (state.modalShakeTick !== previous.modalShakeTick && state.modalShakeTick > 0) bridge.focusTaskModalWindow();
      }),
    [],
  );

  const email = useAuthStore((s) => s.user?.email ?? '');
  const banners = (
    <Banners
      compact={kind === 'sticky'}
      initError={initError}
      onOpenLogin={() => setLoginOpen(true)}
      onOpenSetPassword={() => setSetPasswordOpen(true)}
      onRetryInit={guestBootstrap}
    />
  );
  return (
    <ErrorBoundary>
      <div className={`app-frame app-frame--${kind}`}>
        {kind === 'main' && hasOwnTitleBar(navigator.platform) && <TitleBar />}
        <Toaster />
        {kind !== 'sticky' && banners}
        <div className="app-frame__page">
          <AppRoutes />
        </div>
        {/* A note is dragged by its top strip: its banners go under it. */}
        {kind === 'sticky' && banners}
        {kind === 'main' && !inConsole && (
          <Suspense fallback={null}>
            <QuickCreateBar />
          </Suspense>
        )}
        <Suspense fallback={null}>
          {loginOpen && <LoginDialog onClose={() => setLoginOpen(false)} />}
          {setPasswordOpen && (
            <SetPasswordDialog
              email={email}
              onClose={() => setSetPasswordOpen(false)}
              onSuccess={() => {
                setSetPasswordOpen(false);
                useAuthStore.getState().dismissPasswordBanner();
              }}
            />
          )}
        </Suspense>
      </div>
    </ErrorBoundary>
  );
}
