import { useSyncExternalStore } from 'react';

// "Today" for the pages that follow the clock: the start of the local day, which changes at local
// midnight. One timeout aimed at midnight is not enough: a sleeping machine's timers fire late
// (they count awake time) and a hidden window's are throttled, so the day is also checked on a
// coarse interval and whenever the window is shown or focused.

const CHECK_EVERY_MS = 60_000;

/** Local midnight at the start of the day of `ms`. */
export function startOfLocalDay(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** The local midnight after `ms`: a day may last 23 or 25 hours when the clocks change. */
function nextLocalMidnight(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
}

const listeners = new Set<() => void>();
let today = startOfLocalDay(Date.now());
let stopWatching: (() => void) | null = null;

function check(): void {
  const day = startOfLocalDay(Date.now());
  if (day === today) return;
  today = day;
  for (const listener of [...listeners]) listener();
}

function watch(): () => void {
  let midnight = 0;
  // Each check aims the timeout afresh, so a late or early one is put right by the next.
  const checkAndAim = () => {
    check();
    window.clearTimeout(midnight);
    const now = Date.now();
    midnight = window.setTimeout(checkAndAim, nextLocalMidnight(now) - now);
  };
  const onVisibility = () => {
    if (document.visibilityState === 'visible') checkAndAim();
  };
  const interval = window.setInterval(checkAndAim, CHECK_EVERY_MS);
  document.addEventListener('visibilitychange', onVisibility);
  window.addEventListener('focus', checkAndAim);
  checkAndAim();
  return () => {
    window.clearTimeout(midnight);
    window.clearInterval(interval);
    document.removeEventListener('visibilitychange', onVisibility);
    window.removeEventListener('focus', checkAndAim);
  };
}

/** Calls `listener` whenever the local day changes; the clock runs only while someone listens. */
export function subscribeToday(listener: () => void): () => void {
  listeners.add(listener);
  if (!stopWatching) {
    // Nobody kept the day while nobody watched; a subscriber reads it afresh and is told of changes from now on.
    today = startOfLocalDay(Date.now());
    stopWatching = watch();
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && stopWatching) {
      stopWatching();
      stopWatching = null;
    }
  };
}

/** The start of the current local day, in milliseconds. */
export function getToday(): number {
  // Nobody watching means nobody kept it up to date.
  if (!stopWatching) today = startOfLocalDay(Date.now());
  return today;
}

/** The start of the current local day; the component renders again when the day changes. */
export function useToday(): number {
  return useSyncExternalStore(subscribeToday, getToday);
}
