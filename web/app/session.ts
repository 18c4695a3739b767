import { isGuest, LOCAL_GUEST_ACCESS_TOKEN, localGuest, useAuthStore } from '../lib/account/authStore';
import { api } from '../lib/api/client';
import { errorMessage, isNetworkError } from '../lib/api/errors';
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
    // guestLogin absorbs a refusal into the store's error (a guest shown meanwhile stays).
    if (auth().error || !auth().user) throw new Error(auth().error || '游客登录失败');
    await loadTasks();
  } catch (error) {
    const message = errorMessage(error) || '游客登录失败';
    if (!navigator.onLine || isNetworkError(error)) {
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

/** How long a start without any user waits for the credential store and the service (well inside 3 s). */
export const OFFLINE_GUEST_AFTER_MS = 1500;

/**
 * Restores the session at start: the stored account, else a new guest, then the tasks.
 * The persisted user, tasks and pins are shown at once; only this network part waits for the
 * credential store, which can be silent for many seconds. A start with no user at all gets the
 * local guest after a short wait, and the service's guest replaces it once it answers.
 * Only the main window reopens pinned notes: a note or editor window restoring from the pins
 * it read at its own start would bring back a note that was closed meanwhile.
 */
export async function bootstrapSession(
  guestBootstrap: () => Promise<void>,
  { restorePins }: { restorePins: boolean },
): Promise<void> {
  if (restorePins) restoreStickyWindows();
  const interimGuest = window.setTimeout(() => {
    if (!auth().user) useAuthStore.setState({ user: localGuest() });
  }, OFFLINE_GUEST_AFTER_MS);
  try {
    const token = await api.getSessionToken();
    if (token) await auth().init();
    // Without a token an account is dropped; a guest stays shown until the new guest is in.
    else if (!isGuest(auth().user)) useAuthStore.setState({ user: null, isLoading: false });
    // Only a session the service refused to renew is gone now: anything else keeps the account,
    // whose tokens a guest must not replace.
    const session = token && (await api.getSessionToken());
    const { user } = auth();
    if (!navigator.onLine) {
      if (user && session) console.info('[App] Offline start with cached user');
      else if (!session) await guestBootstrap();
    } else if (!session || session === LOCAL_GUEST_ACCESS_TOKEN) {
      // A guest made offline becomes a guest of the service once it can be reached.
      await guestBootstrap();
    } else {
      await loadTasks();
    }
  } finally {
    window.clearTimeout(interimGuest);
  }
}
