import { afterEach, describe, expect, it, vi } from 'vitest';
import { cn } from './cn';
import { useThemeStore } from './theme';
import { toast, useToastStore } from './toast';

afterEach(() => {
  useToastStore.setState({ toasts: [] });
  useThemeStore.setState({ theme: 'light' });
  document.documentElement.classList.remove('dark');
});

describe('cn', () => {
  it.each([
    [['a', 'b'], 'a b'],
    [['a', 3, { on: true, off: false, maybe: 1, nope: 0 }], 'a 3 on maybe'],
    [['', null, undefined, false, 'x'], 'x'],
  ] as const)('%j → %s', (values, expected) => {
    expect(cn(...values)).toBe(expected);
  });
});

describe('toast service', () => {
  it.each([
    ['success', 3000],
    ['error', 5000],
    ['warning', 4000],
    ['info', 3000],
  ] as const)('%s defaults to %i ms', (type, duration) => {
    toast[type]('好');
    expect(useToastStore.getState().toasts).toEqual([{ id: expect.stringMatching(/^toast-\d+-\d+$/), type, message: '好', duration }]);
  });

  it('keeps the newest five, dropping the oldest', () => {
    for (let i = 1; i <= 6; i++) toast.info(`m${i}`, 1000);
    expect(useToastStore.getState().toasts.map((t) => t.message)).toEqual(['m2', 'm3', 'm4', 'm5', 'm6']);
  });

  it('gives every toast its own id and removes by id', () => {
    toast.info('a');
    toast.info('b');
    const [first, second] = useToastStore.getState().toasts;
    expect(first.id).not.toBe(second.id);
    useToastStore.getState().removeToast(first.id);
    expect(useToastStore.getState().toasts).toEqual([second]);
    useToastStore.getState().clearToasts();
    expect(useToastStore.getState().toasts).toEqual([]);
  });
});

describe('theme store', () => {
  const prefersDark = (dark: boolean) =>
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: dark && query === '(prefers-color-scheme: dark)' }));

  it.each([
    ['a stored "dark"', 'dark', false, 'dark'],
    ['a stored "light" over a dark system', 'light', true, 'light'],
    ['the system preference without a stored theme', null, true, 'dark'],
    ['light without either', null, false, 'light'],
  ])('init takes %s and stores nothing', (_name, stored, systemDark, expected) => {
    if (stored) localStorage.setItem('corvane-theme', stored);
    prefersDark(systemDark);
    useThemeStore.getState().init();
    expect(useThemeStore.getState().theme).toBe(expected);
    expect(document.documentElement.classList.contains('dark')).toBe(expected === 'dark');
    expect(localStorage.getItem('corvane-theme')).toBe(stored);
  });

  it('toggleTheme switches, applies and stores plain text', () => {
    useThemeStore.getState().toggleTheme();
    expect([useThemeStore.getState().theme, localStorage.getItem('corvane-theme')]).toEqual(['dark', 'dark']);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    useThemeStore.getState().toggleTheme();
    expect([useThemeStore.getState().theme, localStorage.getItem('corvane-theme')]).toEqual(['light', 'light']);
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });
});
