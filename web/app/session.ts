import { isLocalGuestSession, useAuthStore } from '../lib/account/authStore';
import { api } from '../lib/api/client';
import { errorMessage } from '../lib/api/errors';
import { useDesktopStore } from '../tasks/desktopStore';
import { useTaskStore } from '../tasks/taskStore';

const auth = () => useAuthStore.getState();
const loadTasks = () => useTaskStore.getState().loadFromApi();

/**
 * Signs in a fresh guest and loads its tasks. A service that cannot be reached is the
 * offline start and reports nothing; any other failure becomes the initialisation error.
 */
export async function runGuestBootstrap(setInitError: (message: string | null) => void): Promise<void> {
  setInitError(null);
  try {
    await api.clearTokens();
    await auth().guestLogin();
    // guestLogin absorbs a refusal into the store's error; without a user it is a failure here.
    if (!auth().user) throw new Error(auth().error || '游客登录失败');
    await loadTasks();
  } catch (error) {
    const message = errorMessage(error) || '游客登录失败';
    if (!navigator.onLine || message.includes('Network error') || message.includes('connection')) {
      console.info('[App] Offline mode, skipping guest login');
      return;
    }
    console.error('[App] Guest login failed:', error);
    setInitError(message);
  }
}

/** Reopens the sticky window of every pinned task. */
export function restoreStickyWindows(): void {
  const bridge = window.electronAPI;
  if (!bridge) return;
  for (const taskId of Object.keys(useDesktopStore.getState().stickyNotes)) {
    bridge.createStickyWindow(taskId).catch((error) => console.error('[App] restoring a sticky window failed:', error));
  }
}

/**
 * Restores the session at start: the stored account, else a new guest, then the tasks.
 * Only the main window reopens pinned notes: a note or editor window restoring from the pins
 * it read at its own start would bring back a note that was closed meanwhile.
 */
export async function bootstrapSession(
  guestBootstrap: () => Promise<void>,
  { restorePins }: { restorePins: boolean },
): Promise<void> {
  await auth().init();
  const token = await api.getAccessToken();
  const { user } = auth();
  if (!navigator.onLine) {
    if (user) console.info('[App] Offline start with cached user');
    else if (!token) await guestBootstrap();
  } else if (!token || !user || (await isLocalGuestSession())) {
    // A guest made offline becomes a guest of the service once it can be reached.
    await guestBootstrap();
  } else {
    await loadTasks();
  }
  if (restorePins) restoreStickyWindows();
}
