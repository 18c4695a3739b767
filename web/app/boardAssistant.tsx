import { connectTaskPort } from '../assistant/aiStore';
import { AssistantPanel } from '../assistant/AssistantPanel';
import { GuideDialog } from '../assistant/GuideDialog';
import { SmartScheduleButton } from '../assistant/SmartSchedule';
import type { TaskCreationBody, TaskUpdateBody } from '../lib/tasks/types';
import { useTaskStore } from '../tasks/taskStore';

// Loaded lazily by the board only, so note and editor windows never evaluate the assistant.

const tasks = () => useTaskStore.getState();

// The assistant creates and updates tasks through the task store (its offline queue included).
// Run on loading this module, before any of its components can mount.
connectTaskPort({
  addTask: (fields) => tasks().addTask(fields as unknown as TaskCreationBody),
  updateTask: (taskId, fields) => tasks().updateTask(taskId, fields as TaskUpdateBody),
  showTask: (taskId) => tasks().showTask(taskId),
});

export function BoardScheduleButton() {
  const taskList = useTaskStore((s) => s.tasks);
  return <SmartScheduleButton access={{ tasks: taskList, updateTask: (taskId, fields) => tasks().updateTask(taskId, fields) }} />;
}

export function BoardAssistant() {
  return (
    <>
      <AssistantPanel />
      <GuideDialog />
    </>
  );
}
