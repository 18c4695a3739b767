import { describe, expect, it, vi } from 'vitest';
import { installErrorReporting, trackError } from './trackError';

describe('error reporting', () => {
  it('logs the message with the context', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    trackError(new Error('坏了'), { where: 'test' });
    expect(log).toHaveBeenCalledWith('[trackError]', '坏了', { where: 'test' });
  });

  it('reports uncaught errors and unhandled rejections of the window', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    installErrorReporting();
    window.dispatchEvent(new ErrorEvent('error', { message: 'boom', filename: 'a.js', lineno: 3, colno: 7 }));
    const rejection = new Event('unhandledrejection') as Event & { reason?: unknown };
    rejection.reason = 'text reason';
    window.dispatchEvent(rejection);
    expect(log.mock.calls).toEqual([
      ['[trackError]', 'boom', { type: 'window.error', filename: 'a.js', lineno: 3, colno: 7 }],
      ['[trackError]', 'text reason', { type: 'unhandledrejection' }],
    ]);
  });
});
