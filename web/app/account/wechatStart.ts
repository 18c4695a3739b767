import { authApi } from '../../lib/api/authApi';
import { serviceBaseUrl } from '../../lib/config';
import { beginWechatSignIn, endWechatSignIn, pendingWechatState } from './wechatPending';

// WeChat sends the browser back here with `code` and `state`.
export const wechatRedirectAddress = () => `${serviceBaseUrl()}/?_dc=1`;

// The service's answer goes to the system's URL opener, which would also start programs
// for file: or custom-scheme addresses; only a web page may be opened. The refusal carries
// no message of its own, so the dialog shows its fallback.
function webPage(url: unknown): URL {
  if (typeof url === 'string') {
    try {
      const parsed = new URL(url);
      if (parsed.protocol === 'https:' || parsed.protocol === 'http:') return parsed;
    } catch {
      // Not an address at all: refused below like any other.
    }
  }
  throw new Error();
}

/**
 * Opens WeChat's authorisation page in the system browser and records the pending sign-in,
 * whose deep link will come back into this window. A start that fails leaves the record as
 * it was.
 */
export async function startWechatSignIn(): Promise<void> {
  const answer = await authApi.getWechatAuthUrl(wechatRedirectAddress());
  const page = webPage(answer?.url);
  const previous = pendingWechatState();
  beginWechatSignIn(page.searchParams.get('state') ?? '');
  try {
    await window.electronAPI?.openExternalUrl(answer.url);
  } catch (error) {
    if (previous === null) endWechatSignIn();
    else beginWechatSignIn(previous);
    throw error;
  }
}
