import { nativeShell } from '../lib/native';
import { useTaskStore } from './taskStore';

// The task store as the editor, the note and the quick-create bar use it.
export const taskActions = () => useTaskStore.getState();
export const useStoreTasks = () => useTaskStore((s) => s.tasks);
export const useStoreLists = () => useTaskStore((s) => s.lists);

/** Tells every window to reload its tasks; a shell that cannot send it is ignored. */
export function emitStoreChanged(): void {
  nativeShell()
    ?.emit('corvane:store-changed', {})
    .catch(() => {});
}
