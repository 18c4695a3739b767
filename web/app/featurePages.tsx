import { useCallback } from 'react';
import { connectTaskPort } from '../assistant/aiStore';
import { AssistantPanel } from '../assistant/AssistantPanel';
import { GuideDialog } from '../assistant/GuideDialog';
import { SmartScheduleButton } from '../assistant/SmartSchedule';
import { CalendarPage, type InstanceDialogRequest } from '../calendar/CalendarPage';
import { usePomodoroStore } from '../pomodoro/pomodoroStore';
import { SettingsPage } from '../settings/SettingsPage';
import { BoardPage } from '../tasks/board/BoardPage';
import { InstanceDialog } from '../tasks/board/InstanceDialog';
import { expandRecurringTasks } from '../tasks/model/recurrence';
import type { Importance, Task, TaskCreationBody, TaskUpdateBody } from '../tasks/model/types';
import { useTaskStore } from '../tasks/taskStore';
import { ModalShell } from './account/ModalShell';

// The pages of the calendar and settings features get the tasks feature's store and dialogs, and
// the pomodoro store, from here: a feature never imports another one.

const tasks = () => useTaskStore.getState();

const renderInstanceDialog = (request: InstanceDialogRequest<Task>) => <InstanceDialog {...request} />;

// The assistant creates and updates tasks through the task store (its offline queue included).
connectTaskPort({
  addTask: (fields) => tasks().addTask(fields as unknown as TaskCreationBody),
  updateTask: (taskId, fields) => tasks().updateTask(taskId, fields as TaskUpdateBody),
});

export function BoardRoute() {
  const taskList = useTaskStore((s) => s.tasks);
  return (
    <BoardPage
      scheduleButton={<SmartScheduleButton access={{ tasks: taskList, updateTask: (taskId, fields) => tasks().updateTask(taskId, fields) }} />}
      assistant={
        <>
          <AssistantPanel />
          <GuideDialog />
        </>
      }
    />
  );
}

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

export function SettingsRoute() {
  const focusDuration = usePomodoroStore((s) => s.focusDuration);
  const shortBreakDuration = usePomodoroStore((s) => s.shortBreakDuration);
  const longBreakDuration = usePomodoroStore((s) => s.longBreakDuration);
  return (
    <SettingsPage
      pomodoro={{
        focusDuration,
        shortBreakDuration,
        longBreakDuration,
        updateSettings: (changes) => usePomodoroStore.getState().updateSettings(changes),
      }}
      DialogFrame={ModalShell}
    />
  );
}
