import { invokeCommand, platformOperation } from '../lib/native';
import { useDesktopStore } from '../tasks/desktopStore';

export interface ElectronAPI {
  minimizeWindow(): Promise<unknown>;
  maximizeWindow(): Promise<unknown>;
  closeWindow(): Promise<unknown>;
  hideWindow(): Promise<unknown>;
  createStickyWindow(taskId: string): Promise<unknown>;
  closeStickyWindow(taskId: string): Promise<unknown>;
  toggleStickyWindow(taskId: string): Promise<unknown>;
  setStickyAlwaysOnTop(taskId: string, alwaysOnTop: boolean): Promise<unknown>;
  focusMainWindow(): Promise<unknown>;
  isStuck(taskId: string): boolean;
  createTaskModalWindow(
    mode: string,
    taskId?: string | null,
    defaultDueDate?: string | null,
    defaultListId?: string | null,
  ): Promise<unknown>;
  closeTaskModalWindow(): Promise<unknown>;
  focusTaskModalWindow(): Promise<boolean>;
  checkTaskModalExists(): Promise<boolean>;
  sendNativeNotification(title: string, body: string): Promise<unknown>;
  openExternalUrl(url: string): Promise<unknown>;
}

declare global {
  interface Window {
    electronAPI?: ElectronAPI;
  }
}

export const STICKY_NOTES_CHANGED = 'sticky-notes-changed';

export interface StickyNotesChangedDetail {
  taskId: string;
  isStuck: boolean;
}

const desktop = () => useDesktopStore.getState();

function announcePin(taskId: string, isStuck: boolean): void {
  window.dispatchEvent(
    new CustomEvent<StickyNotesChangedDetail>(STICKY_NOTES_CHANGED, { detail: { taskId, isStuck } }),
  );
}

// Only what the shell has reported goes back, so a new note is placed and sized natively.
function openStickyWindow(taskId: string): Promise<unknown> {
  const note = desktop().isStuck(taskId) ? desktop().stickyNotes[taskId] : undefined;
  return invokeCommand('create_sticky_window', {
    taskId,
    ...(note?.position ? { x: note.position.x, y: note.position.y } : {}),
    ...(note?.size ? { width: note.size.width, height: note.size.height } : {}),
  });
}

const closeStickyCommand = (taskId: string) => invokeCommand('close_sticky_window', { taskId });

// Optional command arguments are left out rather than sent as null.
function definedOnly(args: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined && value !== null));
}

export const electronAPI: ElectronAPI = {
  minimizeWindow: () => platformOperation('window.minimize'),
  maximizeWindow: async () => {
    // A failed question counts as "not maximized", as in the shell's own command.
    const maximized = await platformOperation('window.isMaximized').catch(() => false);
    return platformOperation(maximized === true ? 'window.unmaximize' : 'window.maximize');
  },
  closeWindow: () => platformOperation('window.close'),
  hideWindow: () => platformOperation('window.hide'),
  // A pin is kept before its note opens, so a note on screen is always one a restart brings back.
  createStickyWindow: async (taskId) => {
    await desktop().stickTask(taskId);
    announcePin(taskId, true);
    return openStickyWindow(taskId);
  },
  closeStickyWindow: async (taskId) => {
    await desktop().unstickTask(taskId);
    announcePin(taskId, false);
    return closeStickyCommand(taskId);
  },
  toggleStickyWindow: async (taskId) => {
    const isStuck = await desktop().toggleSticky(taskId);
    announcePin(taskId, isStuck);
    return isStuck ? openStickyWindow(taskId) : closeStickyCommand(taskId);
  },
  setStickyAlwaysOnTop: (taskId, alwaysOnTop) => invokeCommand('set_sticky_always_on_top', { taskId, alwaysOnTop }),
  focusMainWindow: () => invokeCommand('focus_main_window'),
  isStuck: (taskId) => desktop().isStuck(taskId),
  createTaskModalWindow: (mode, taskId, defaultDueDate, defaultListId) =>
    invokeCommand('create_task_modal_window', definedOnly({ mode, taskId, defaultDueDate, defaultListId })),
  closeTaskModalWindow: () => invokeCommand('close_task_modal_window'),
  focusTaskModalWindow: async () => (await invokeCommand('focus_task_modal_window')) === true,
  checkTaskModalExists: async () => (await invokeCommand('check_task_modal_exists')) === true,
  sendNativeNotification: (title, body) => invokeCommand('send_notification', { title, body }),
  openExternalUrl: (url) => platformOperation('shell.open', { url }),
};

/** Makes the bridge reachable as `window.electronAPI` for every page of this window. */
export function installDesktopBridge(): void {
  if (typeof window !== 'undefined') window.electronAPI = electronAPI;
}
