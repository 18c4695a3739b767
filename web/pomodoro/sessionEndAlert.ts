import { invokeCommand } from '../lib/native';
import type { PomodoroMode } from './pomodoroStore';

const TEXTS: Record<PomodoroMode, { title: string; body: string }> = {
  focus: { title: '专注完成', body: '完成一个番茄，休息一下吧' },
  shortBreak: { title: '休息结束', body: '准备开始下一个专注吧' },
  longBreak: { title: '休息结束', body: '准备开始下一个专注吧' },
};

/** A short two-tone beep through Web Audio; silent where the platform has no audio output. */
export function playBeep(): void {
  try {
    const AudioContextClass =
      window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
    if (!AudioContextClass) return;
    const context = new AudioContextClass();
    const gain = context.createGain();
    gain.connect(context.destination);
    const start = context.currentTime;
    gain.gain.setValueAtTime(0.0001, start);
    [880, 660, 880].forEach((frequency, i) => {
      const osc = context.createOscillator();
      osc.type = 'sine';
      osc.frequency.value = frequency;
      osc.connect(gain);
      const at = start + i * 0.25;
      gain.gain.exponentialRampToValueAtTime(0.25, at + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, at + 0.2);
      osc.start(at);
      osc.stop(at + 0.22);
    });
    window.setTimeout(() => void context.close().catch(() => undefined), 1200);
  } catch (error) {
    console.error('[pomodoro] beep failed:', error);
  }
}

/** The end of a session of `mode`: a desktop notification and a sound. */
export function announceSessionEnd(mode: PomodoroMode): void {
  const { title, body } = TEXTS[mode];
  invokeCommand('send_notification', { title, body }).catch((error) =>
    console.error('[pomodoro] session end notification failed:', error),
  );
  playBeep();
}
