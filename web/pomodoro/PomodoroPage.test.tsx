import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative } from '../lib/testing/fakeNative';
import { PomodoroPage } from './PomodoroPage';
import { usePomodoroStore } from './pomodoroStore';

const initial = usePomodoroStore.getState();
const T0 = new Date(2026, 2, 2, 9, 0, 0).getTime();
const CIRCUMFERENCE = 2 * Math.PI * 45;

const arcOffset = () => Number(document.querySelector('.pomodoro__arc')!.getAttribute('stroke-dashoffset'));
const time = () => screen.getByRole('timer').textContent;

beforeEach(() => {
  vi.useFakeTimers({ now: T0, toFake: ['Date', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  usePomodoroStore.setState(initial, true);
});
afterEach(() => vi.useRealTimers());

describe('PomodoroPage', () => {
  it('shows the idle focus session', () => {
    render(<PomodoroPage />);
    expect(time()).toBe('25:00');
    expect(screen.getByText('专注中')).toBeTruthy();
    expect(screen.getByText('已完成 0 个番茄')).toBeTruthy();
    expect(screen.getByRole('button', { name: '开始专注' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: '跳过休息' })).toBeNull();
    expect(arcOffset()).toBeCloseTo(CIRCUMFERENCE);
  });

  it('ticks every second, and a pause at 20:00 keeps the ring at 20% with "继续"', () => {
    render(<PomodoroPage />);
    fireEvent.click(screen.getByRole('button', { name: '开始专注' }));
    expect(screen.getByRole('button', { name: '暂停' })).toBeTruthy();
    act(() => vi.advanceTimersByTime(5 * 60_000));
    expect(time()).toBe('20:00');
    fireEvent.click(screen.getByRole('button', { name: '暂停' }));
    expect(arcOffset()).toBeCloseTo(CIRCUMFERENCE * 0.8);
    expect(screen.getByRole('button', { name: '继续' })).toBeTruthy();
    act(() => vi.advanceTimersByTime(60_000));
    expect(time()).toBe('20:00');
  });

  it('completes the session at the end with a desktop notification, then offers to skip the break', () => {
    const fake = installFakeNative();
    usePomodoroStore.setState({ focusDuration: 3, totalTime: 3 });
    render(<PomodoroPage />);
    fireEvent.click(screen.getByRole('button', { name: '开始专注' }));
    act(() => vi.advanceTimersByTime(3000));
    expect(usePomodoroStore.getState()).toMatchObject({ mode: 'shortBreak', isRunning: false, completedSessions: 1 });
    expect(screen.getByText('短休息')).toBeTruthy();
    expect(time()).toBe('05:00');
    expect(fake.calls.filter((c) => c.name === 'send_notification')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: '跳过休息' }));
    expect(screen.getByText('专注中')).toBeTruthy();
  });

  it('completes a session that ended while the window was hidden when it becomes visible', () => {
    render(<PomodoroPage />);
    fireEvent.click(screen.getByRole('button', { name: '开始专注' }));
    // The machine slept: the clock jumps without the interval running.
    vi.setSystemTime(T0 + 3 * 3600_000);
    expect(usePomodoroStore.getState().isRunning).toBe(true);
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect(usePomodoroStore.getState()).toMatchObject({ mode: 'shortBreak', completedSessions: 1 });
  });

  it('shows three minute digits for a 120-minute focus session', () => {
    usePomodoroStore.getState().updateSettings({ focusDuration: 7200 });
    render(<PomodoroPage />);
    expect(time()).toBe('120:00');
  });
});
