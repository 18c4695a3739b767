import { useCallback } from 'react';
import { CalendarPage, type InstanceDialogRequest } from '../calendar/CalendarPage';
import { InstanceDialog } from '../tasks/board/InstanceDialog';
import { expandRecurringTasks } from '../tasks/model/recurrence';
import type { Importance, Task } from '../lib/tasks/types';
import { useTaskStore } from '../tasks/taskStore';

// The calendar feature gets the tasks feature's store and dialogs from here: a feature never
// imports another one. Loaded lazily (see AppRoutes).

const tasks = () => useTaskStore.getState();

const renderInstanceDialog = (request: InstanceDialogRequest<Task>) => <InstanceDialog {...request} />;

export function CalendarRoute() {
  const taskList = useTaskStore((s) => s.tasks);
  const searchQuery = useTaskStore((s) => s.searchQuery);
  const priorityFilter = useTaskStore((s) => s.priorityFilter);
  const onEdit = useCallback((taskId: string) => {
    tasks().setSelectedTask(taskId);
    tasks().setEditModalOpen(true);
  }, []);
  const onCreate = useCallback(
    (defaultDueDate: string, defaultListId?: string | null) => tasks().setCreateModalOpen(true, defaultDueDate, defaultListId),
    [],
  );
  return (
    <CalendarPage<Task>
      tasks={taskList}
      searchQuery={searchQuery}
      onSearchChange={(query) => tasks().setSearchQuery(query)}
      priorityFilter={priorityFilter}
      onPriorityChange={(importance) => tasks().setPriorityFilter(importance as Importance | null)}
      expandRecurring={expandRecurringTasks}
      onCreate={onCreate}
      onEdit={onEdit}
      onDelete={(taskId) => tasks().deleteTask(taskId)}
      renderInstanceDialog={renderInstanceDialog}
    />
  );
}
