import { create } from 'zustand';

export type Theme = 'light' | 'dark';
export const THEME_KEY = 'corvane-theme';

function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle('dark', theme === 'dark');
}

function storeTheme(theme: Theme): void {
  try {
    localStorage.setItem(THEME_KEY, theme);
  } catch (error) {
    console.error('[theme] storing the theme failed:', error);
  }
}

function storedTheme(): Theme | null {
  try {
    const value = localStorage.getItem(THEME_KEY);
    return value === 'light' || value === 'dark' ? value : null;
  } catch {
    return null;
  }
}

const systemPrefersDark = () =>
  typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;

interface ThemeState {
  theme: Theme;
  setTheme(theme: Theme): void;
  toggleTheme(): void;
  /** Takes the stored theme, else the system's preference; stores nothing. */
  init(): void;
}

export const useThemeStore = create<ThemeState>()((set, get) => ({
  theme: 'light',
  setTheme: (theme) => {
    applyTheme(theme);
    storeTheme(theme);
    set({ theme });
  },
  toggleTheme: () => get().setTheme(get().theme === 'dark' ? 'light' : 'dark'),
  init: () => {
    const theme = storedTheme() ?? (systemPrefersDark() ? 'dark' : 'light');
    applyTheme(theme);
    set({ theme });
  },
}));
