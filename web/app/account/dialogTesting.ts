import { act } from '@testing-library/react';
import { vi } from 'vitest';

/** Passes fake seconds one at a time, so that each countdown tick's render arms the next. */
export async function passSeconds(seconds: number): Promise<void> {
  for (let i = 0; i < seconds; i++) await act(() => vi.advanceTimersByTimeAsync(1000));
}
