export interface NavEntry {
  path: string;
  icon: string;
  label: string;
}

export const MAIN_ENTRIES: readonly NavEntry[] = [
  { path: '/', icon: '📝', label: '任务看板' },
  { path: '/calendar', icon: '📅', label: '日历' },
  { path: '/pomodoro', icon: '⏱️', label: '番茄钟' },
];

export const SECONDARY_ENTRIES: readonly NavEntry[] = [
  { path: '/trash', icon: '🗑️', label: '回收站' },
  { path: '/settings', icon: '⚙️', label: '设置' },
];

export const ADMIN_ENTRY: NavEntry = { path: '/admin', icon: '🛡️', label: '运营后台' };

/** The board entry matches only "/" itself; every other entry also matches what begins with it. */
export function isNavActive(entryPath: string, pathname: string): boolean {
  return pathname === entryPath || (entryPath !== '/' && pathname.startsWith(entryPath));
}
