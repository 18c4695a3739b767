import { useEffect, useReducer } from 'react';
import { Button } from '../components/Button';
import { announceSessionEnd } from './sessionEndAlert';
import { formatClock, fullDuration, MODE_LOOK, usePomodoroStore } from './pomodoroStore';
import './PomodoroPage.css';

const RADIUS = 45;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

/**
 * Completes the running session once its end has passed: checked every second and whenever the
 * document becomes visible again, so a session that ended while hidden completes on return.
 */
export function checkSessionEnd(): boolean {
  const store = usePomodoroStore.getState();
  if (!store.isRunning || store.getTimeLeft() > 0) return false;
  const mode = store.mode;
  store.completeSession();
  announceSessionEnd(mode);
  return true;
}

/** The focus timer: ring, digits, mode and the controls. */
export function PomodoroPage() {
  const isRunning = usePomodoroStore((s) => s.isRunning);
  const mode = usePomodoroStore((s) => s.mode);
  const completedSessions = usePomodoroStore((s) => s.completedSessions);
  const full = usePomodoroStore((s) => fullDuration(s, s.mode));
  // Subscribed so that any change of the time left re-renders.
  usePomodoroStore((s) => s.totalTime);
  usePomodoroStore((s) => s.endAt);
  const [, refresh] = useReducer((n: number) => n + 1, 0);
  const { start, pause, reset, skipBreak, getTimeLeft } = usePomodoroStore.getState();

  useEffect(() => {
    if (!isRunning) return;
    const onVisible = () => {
      if (document.visibilityState !== 'visible') return;
      if (!checkSessionEnd()) refresh();
    };
    document.addEventListener('visibilitychange', onVisible);
    checkSessionEnd();
    const timer = window.setInterval(() => {
      if (!checkSessionEnd()) refresh();
    }, 1000);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [isRunning]);

  const left = getTimeLeft();
  const look = MODE_LOOK[mode];
  const progress = full > 0 ? (full - left) / full : 0;
  const isBreak = mode !== 'focus';

  return (
    <section className="pomodoro" aria-labelledby="pomodoro-title">
      <h1 id="pomodoro-title" className="pomodoro__title">
        番茄钟
      </h1>
      <div className="pomodoro__ring" data-mode={mode}>
        <svg viewBox="0 0 100 100" className="pomodoro__svg" aria-hidden="true">
          <circle className="pomodoro__track" cx="50" cy="50" r={RADIUS} fill="none" strokeWidth="4" />
          <circle
            className="pomodoro__arc"
            cx="50"
            cy="50"
            r={RADIUS}
            fill="none"
            stroke={look.color}
            strokeWidth="4"
            strokeLinecap="round"
            strokeDasharray={CIRCUMFERENCE}
            strokeDashoffset={CIRCUMFERENCE * (1 - progress)}
          />
        </svg>
        <div className="pomodoro__center">
          <div className="pomodoro__time" style={{ color: look.color }} role="timer" aria-label="剩余时间">
            {formatClock(left)}
          </div>
          <div className="pomodoro__mode">{look.label}</div>
          <div className="pomodoro__count">已完成 {completedSessions} 个番茄</div>
        </div>
      </div>
      <div className="pomodoro__buttons">
        <Button variant="outline" size="lg" onClick={reset}>
          重置
        </Button>
        {isRunning ? (
          <Button size="lg" className="pomodoro__main" style={{ background: look.color }} onClick={pause}>
            暂停
          </Button>
        ) : (
          <Button size="lg" className="pomodoro__main" style={{ background: look.color }} onClick={start}>
            {left === full ? '开始专注' : '继续'}
          </Button>
        )}
        {isBreak && (
          <Button variant="ghost" size="lg" onClick={skipBreak}>
            跳过休息
          </Button>
        )}
      </div>
    </section>
  );
}
