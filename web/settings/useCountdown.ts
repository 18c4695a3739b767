import { useCallback, useEffect, useState } from 'react';

/** Seconds left, falling by one each second to 0, and its start. */
export function useCountdown(): [seconds: number, start: (seconds: number) => void] {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    if (seconds <= 0) return;
    const timer = window.setTimeout(() => setSeconds((left) => Math.max(0, left - 1)), 1000);
    return () => window.clearTimeout(timer);
  }, [seconds]);
  const start = useCallback((value: number) => setSeconds(Number.isFinite(value) && value > 0 ? Math.ceil(value) : 0), []);
  return [seconds, start];
}

/** What a code field keeps of the typed text: its digits, at most six. */
export const keepCodeDigits = (text: string) => text.replace(/\D/g, '').slice(0, 6);
