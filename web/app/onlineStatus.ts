import { useEffect, useState } from 'react';

const BACK_ONLINE_MS = 2000;

/** The browser's online flag, and a short "back online" moment after having been offline. */
export function useOnlineStatus() {
  const [isOnline, setIsOnline] = useState(() => navigator.onLine);
  const [showOnline, setShowOnline] = useState(false);

  useEffect(() => {
    let wasOffline = false;
    let clearTimer: number | undefined;
    // Any change cancels a pending clear, so going offline again within the two seconds
    // leaves the moment shown until the next return online clears it.
    const online = () => {
      setIsOnline(true);
      window.clearTimeout(clearTimer);
      if (!wasOffline) return;
      setShowOnline(true);
      clearTimer = window.setTimeout(() => setShowOnline(false), BACK_ONLINE_MS);
    };
    const offline = () => {
      setIsOnline(false);
      wasOffline = true;
      window.clearTimeout(clearTimer);
    };
    window.addEventListener('online', online);
    window.addEventListener('offline', offline);
    return () => {
      window.clearTimeout(clearTimer);
      window.removeEventListener('online', online);
      window.removeEventListener('offline', offline);
    };
  }, []);

  return { isOnline, showOffline: !isOnline, showOnline };
}
