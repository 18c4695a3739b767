import { useAuthStore } from '../lib/account/authStore';
import { errorMessage } from '../lib/api/errors';
import { listenNative, platformOperation } from '../lib/native';
import { toast } from '../lib/toast';
import { useTaskStore } from '../tasks/taskStore';
import { endWechatSignIn, pendingWechatState } from './account/wechatPending';
import { electronAPI } from './desktopBridge';

const AUTH_LINK = 'com.corvane.app://auth';

export interface DeepLinkOptions {
  closeLoginDialog(): void;
}

function queryOf(url: string): URLSearchParams {
  try {
    return new URL(url).searchParams;
  } catch {
    const query = url.includes('?') ? url.slice(url.indexOf('?') + 1) : '';
    return new URLSearchParams(query.split('#')[0]);
  }
}

// The authorisation code signs in whoever holds it, so it never reaches the console.
function redacted(url: string): string {
  return url.replace(/([?&]code=)[^&#]*/g, '$1***');
}

async function signInWithCode(code: string, { closeLoginDialog }: DeepLinkOptions): Promise<void> {
  try {
    await electronAPI.focusMainWindow().catch(() => undefined);
    closeLoginDialog();
    toast.success('微信授权成功，正在登录...');
    await useAuthStore.getState().wechatLogin(code, 'open');
    // As after the dialog's own sign-ins: tasks a guest kept on this device move to the account.
    await useTaskStore.getState().syncLocalToApi();
    await useTaskStore.getState().loadFromApi();
    toast.success('登录成功');
  } catch (error) {
    toast.error(errorMessage(error) || '微信登录失败');
    console.error('[DeepLink] wechat login failed:', error);
  }
}

async function handleUrl(url: string, options: DeepLinkOptions): Promise<void> {
  console.info('[DeepLink] received:', redacted(url));
  if (!url.includes(AUTH_LINK)) return;
  const query = queryOf(url);
  const code = query.get('code');
  if (!code) {
    console.warn('[DeepLink] auth url missing code:', redacted(url));
    return;
  }
  const pending = pendingWechatState();
  if (pending === null) {
    console.warn('[DeepLink] ignored: no WeChat sign-in pending in this window');
    return;
  }
  if (pending !== '' && query.get('state') !== pending) {
    console.warn('[DeepLink] ignored: state does not match the pending WeChat sign-in');
    return;
  }
  // Ended before signing in, so the same link delivered again is ignored.
  endWechatSignIn();
  await signInWithCode(code, options);
}

/**
 * Handles the auth deep links this program was started with and those of every later
 * activation, one after the other in arrival order. Returns the unsubscribe.
 */
export function startDeepLinkHandling(options: DeepLinkOptions): () => void {
  let stopped = false;

  const handleAll = async (urls: unknown) => {
    if (!Array.isArray(urls)) return;
    for (const url of urls) {
      if (stopped) return;
      if (typeof url === 'string') await handleUrl(url, options);
    }
  };

  // The start list goes first; activations arriving meanwhile wait behind it.
  let queue: Promise<void> = platformOperation('deepLink.getCurrent').then(handleAll, (error) =>
    console.error('[DeepLink] setup failed:', error),
  );
  const enqueue = (urls: unknown) => {
    queue = queue.then(() => handleAll(urls));
  };

  let unlisten = () => {};
  try {
    unlisten = listenNative('deep-link:urls', enqueue);
  } catch (error) {
    console.error('[DeepLink] setup failed:', error);
  }
  return () => {
    stopped = true;
    unlisten();
  };
}
