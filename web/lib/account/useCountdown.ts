import { useCallback, useEffect, useState } from 'react';

// The service's cooldown, as whole seconds; anything else counts as none.
const wholeSeconds = (value: unknown) =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.ceil(value) : 0;

/** Seconds until another code may be requested, falling by one each second to 0, and its start. */
export function useCountdown(): [seconds: number, start: (cooldown: unknown) => void] {
  const [seconds, setSeconds] = useState(0);

  useEffect(() => {
    if (seconds <= 0) return;
    const timer = window.setTimeout(() => setSeconds((left) => Math.max(0, left - 1)), 1000);
    return () => window.clearTimeout(timer);
  }, [seconds]);

  const start = useCallback((cooldown: unknown) => setSeconds(wholeSeconds(cooldown)), []);
  return [seconds, start];
}
