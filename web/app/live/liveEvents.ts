import { isLocalGuestSession, useAuthStore } from '../../lib/account/authStore';
import { api } from '../../lib/api/client';
import type { User } from '../../lib/api/userApi';
import { useReachability } from '../../lib/api/reachability';
import { startLiveStream, type LiveStream, type OpenStream } from '../../lib/live/liveStream';
import { createLiveEventHandler, type LiveEventHandler } from './liveEventHandler';

// One live event stream per device: the main window holds it for whoever is signed in (a guest
// too) and starts it over for each new user. The other windows follow through `followLiveUpdates`.

export const EVENTS_PATH = '/events';

/** No tokens yet, or a guest made without the service, whose placeholders the service would refuse. */
class NoServiceSession extends Error {
  readonly name = 'NoServiceSession';
}

// Only with a session of the service: a refused token here would end the session, which is the
// start-up's to decide when there is none yet.
const openEvents: OpenStream = async (lastEventId, signal) => {
  if (!(await api.getSessionToken()) || (await isLocalGuestSession())) throw new NoServiceSession('no session on the service yet');
  return api.openStream(EVENTS_PATH, { headers: lastEventId ? { 'Last-Event-ID': lastEventId } : {}, signal });
};

const userKey = (user: User | null) => (user ? `${user.id}|${user.role}` : null);

/** Holds the live stream while someone is signed in; returns the stop. */
export function startLiveEvents({ random = Math.random } = {}): () => void {
  let key: string | null = null;
  let stream: LiveStream | null = null;
  let handler: LiveEventHandler | null = null;

  const stopStream = () => {
    stream?.stop();
    handler?.dispose();
    stream = handler = null;
  };

  const follow = (user: User | null) => {
    const next = userKey(user);
    if (next === key) return;
    key = next;
    stopStream();
    if (!user) return;
    handler = createLiveEventHandler();
    stream = startLiveStream(openEvents, handler, { random });
  };

  // Back at once when the network or the service is, instead of at the next retry.
  const wake = () => stream?.reconnectNow();

  follow(useAuthStore.getState().user);
  const unsubscribers = [
    useAuthStore.subscribe(({ user }) => follow(user)),
    useReachability.subscribe(({ serviceReachable }, previous) => {
      if (serviceReachable && !previous.serviceReachable) wake();
    }),
  ];
  window.addEventListener('online', wake);
  return () => {
    unsubscribers.forEach((unsubscribe) => unsubscribe());
    window.removeEventListener('online', wake);
    key = null;
    stopStream();
  };
}
