import { useEffect, useState } from 'react';
import { taskReads } from '../../lib/offline/taskWrites';
import type { InstanceRecord, Reminder, Task } from '../../lib/tasks/types';

interface LoadedHistory {
  taskId: string;
  records: InstanceRecord[];
}

/** The reminders and, for a recurring task, the history of the edited task, loaded per task id. */
export function useEditedTaskExtras(task: Task | undefined, onReminders: (reminders: Reminder[]) => void) {
  const [loaded, setLoaded] = useState<LoadedHistory | null>(null);
  const taskId = task?.id;
  const recurring = Boolean(task?.recurrenceRule);

  useEffect(() => {
    if (!taskId) return;
    let current = true;
    taskReads
      .reminders(taskId)
      .then((reminders) => current && onReminders(reminders as unknown as Reminder[]))
      .catch(() => current && onReminders([]));
    return () => {
      current = false;
    };
  }, [taskId, onReminders]);

  useEffect(() => {
    if (!taskId || !recurring) return;
    let current = true;
    taskReads
      .history(taskId)
      .then((records) => current && setLoaded({ taskId, records: records as unknown as InstanceRecord[] }))
      .catch((error) => {
        console.error('[TaskModal] getHistory failed:', error);
        if (current) setLoaded({ taskId, records: [] });
      });
    return () => {
      current = false;
    };
  }, [taskId, recurring]);

  const current = recurring && loaded !== null && loaded.taskId === taskId;
  return { history: current ? loaded.records : [], historyLoading: recurring && !current };
}
