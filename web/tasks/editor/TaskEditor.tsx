import { useCallback, useRef, useState } from 'react';
import { DateTimePicker } from '../../components/DateTimePicker/DateTimePicker';
import { parsePickerValue } from '../../components/DateTimePicker/value';
import { useConfirmation } from '../../components/ConfirmDialog';
import { isDated, parseTaskInput } from '../../lib/dateParsing/parseNaturalDate';
import { useDialogFocus } from '../../lib/useDialogFocus';
import { RECURRENCE_FREQ, RECURRENCE_FREQ_VALUES, TASK_STATE, TASK_STATE_VALUES } from '../model/enums';
import type { RecurrenceFreq, Reminder, TaskStateValue } from '../../lib/tasks/types';
import { taskActions, useStoreLists, useStoreTasks } from '../taskActions';
import { useTaskStore } from '../taskStore';
import { ChecklistField } from './ChecklistField';
import { DependencyRow } from './DependencyRow';
import {
  createForm,
  formChanged,
  formForEditing,
  formFromTask,
  parsedTimesHint,
  validateForm,
  withDurationChoice,
  withParsedTimes,
  withStart,
  withTaskState,
  type EditorForm,
  type FormErrors,
} from './editorForm';
import { HistoryGrid } from './HistoryGrid';
import { ImportanceButtons } from './ImportanceButtons';
import { ParentPicker } from './ParentPicker';
import { ReminderRows } from './ReminderRows';
import { saveEditedTask, saveErrorText, saveNewTask } from './saveTask';
import { SubtaskSection } from './SubtaskSection';
import { TagField } from './TagField';
import { TimeRows } from './TimeRows';
import { useEditedTaskExtras } from './useEditedTaskExtras';
import './TaskEditor.css';

export type EditorMode = 'create' | 'edit';

export interface TaskEditorProps {
  mode: EditorMode;
  /** Picker text of the default time, or empty. */
  defaultTime: string;
  defaultListId: string | null;
  onClose(): void;
}

const ROW_LABEL = 'task-editor__label';

// The due row is hidden unless the due time is chosen freely; its error then sits by the duration.
function focusFirstError(errors: FormErrors) {
  const targets = errors.title ? ['task-title'] : errors.due ? ['task-due-date', 'task-duration'] : [];
  if (targets.length === 0) return;
  requestAnimationFrame(() => {
    const found = targets.map((id) => document.getElementById(id)).find((element) => element !== null);
    found?.focus();
  });
}

/** Creates or edits one task; the only content of the task modal window. */
export function TaskEditor({ mode, defaultTime, defaultListId, onClose }: TaskEditorProps) {
  const tasks = useStoreTasks();
  const lists = useStoreLists();
  const selectedTaskId = useTaskStore((s) => s.selectedTaskId);
  const task = mode === 'edit' ? tasks.find((candidate) => candidate.id === selectedTaskId) : undefined;
  const parent = task?.parentId ? tasks.find((candidate) => candidate.id === task.parentId) : undefined;

  const [form, setForm] = useState<EditorForm>(() => createForm(defaultTime, defaultListId ?? lists[0]?.id ?? ''));
  // The form as last filled (reminders included): Escape asks before throwing away changes to it.
  const [filledForm, setFilledForm] = useState<EditorForm>(form);
  const [errors, setErrors] = useState<FormErrors>({});
  const [submitError, setSubmitError] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const [hint, setHint] = useState('');
  const [loadedReminders, setLoadedReminders] = useState<Reminder[]>([]);
  const [loadedKey, setLoadedKey] = useState('create');
  // The task as it was when the form filled: a save sends only what differs from it.
  const [loadedForm, setLoadedForm] = useState<EditorForm | null>(null);

  // The form fills afresh whenever the edited task changes: it may arrive after the window's load,
  // or the user may open a subtask or the parent.
  const key = mode === 'edit' ? (task?.id ?? '') : 'create';
  if (key !== loadedKey) {
    setLoadedKey(key);
    if (task) {
      setLoadedForm(formFromTask(task));
      setForm(formForEditing(task));
      setFilledForm(formForEditing(task));
    }
    setErrors({});
    setSubmitError('');
    setHint('');
    setLoadedReminders([]);
  }

  const onReminders = useCallback((reminders: Reminder[]) => {
    setLoadedReminders(reminders);
    const loaded = reminders.map(({ type, offsetMinutes }) => ({ type, offsetMinutes }));
    setForm((current) => ({ ...current, reminders: loaded }));
    setFilledForm((current) => ({ ...current, reminders: loaded }));
  }, [setLoadedReminders, setForm, setFilledForm]);
  const { history, historyLoading } = useEditedTaskExtras(task, onReminders);

  const confirmation = useConfirmation();
  const titleInput = useRef<HTMLInputElement>(null);
  const editor = useDialogFocus<HTMLFormElement>({
    initialFocus: titleInput,
    // The window closes with the editor; there is nothing to give focus back to.
    restoreFocus: false,
    onEscape: () => {
      // A save under way closes the window itself when it succeeds.
      if (submitting) return;
      if (!formChanged(form, filledForm)) return onClose();
      confirmation.ask({
        title: '放弃未保存的修改？',
        message: '关闭后，本次填写的内容将不会保存。',
        confirmText: '放弃修改',
        cancelText: '继续编辑',
        action: onClose,
      });
    },
  });

  const update = (change: Partial<EditorForm>) => setForm((current) => ({ ...current, ...change }));

  const changeTitle = (title: string) => {
    if (mode !== 'create') return update({ title });
    const parsed = title.length > 2 ? parseTaskInput(title, parsePickerValue(defaultTime) ?? undefined) : null;
    if (!parsed || !isDated(parsed)) {
      setHint('');
      return update({ title });
    }
    // The repetition understood is named too, so the user sees it before choosing it under "重复".
    setHint(parsedTimesHint(parsed));
    setForm((current) => ({ ...withParsedTimes(current, parsed), title }));
  };

  const save = async () => {
    const found = validateForm(form);
    setErrors(found);
    if (found.title || found.due || found.recurrence) {
      focusFirstError(found);
      return;
    }
    setSubmitting(true);
    setSubmitError('');
    try {
      if (mode === 'edit') {
        // Nothing to update until the task has reached this window's store.
        if (!task || !loadedForm) throw new Error('任务尚未加载，请稍后重试');
        await saveEditedTask(form, loadedForm, task, loadedReminders);
      } else {
        await saveNewTask(form, tasks.length);
      }
      onClose();
    } catch (error) {
      setSubmitError(saveErrorText(error));
    } finally {
      setSubmitting(false);
    }
  };

  const subtasks = task ? tasks.filter((candidate) => candidate.parentId === task.id) : [];
  const subtaskIds = new Set(subtasks.map((subtask) => subtask.id));
  const parentCandidates = task ? tasks.filter((candidate) => candidate.id !== task.id && !subtaskIds.has(candidate.id)) : [];

  return (
    <form
      ref={editor}
      className="task-editor"
      aria-labelledby="task-editor-heading"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <header className="task-editor__header">
        {task && parent ? (
          <nav id="task-editor-heading" className="task-editor__breadcrumb" aria-label="任务路径">
            <button type="button" title="点击查看父任务" onClick={() => taskActions().setSelectedTask(parent.id)}>
              {parent.title}
            </button>
            <span>/</span>
            <span>{task.title}</span>
          </nav>
        ) : (
          <h1 id="task-editor-heading">{mode === 'edit' ? '编辑任务' : '新建任务'}</h1>
        )}
      </header>

      <div className="task-editor__body">
        <div className="task-editor__title">
          <input
            id="task-title"
            ref={titleInput}
            aria-label="任务标题"
            placeholder="请输入任务标题，如：下午3点开会"
            value={form.title}
            aria-invalid={errors.title ? true : undefined}
            onChange={(event) => changeTitle(event.target.value)}
          />
          {errors.title && (
            <p className="task-editor__error" role="alert">
              {errors.title}
            </p>
          )}
          {hint && <p className="task-editor__hint">{hint}</p>}
        </div>

        <TimeRows
          form={form}
          dueError={errors.due}
          onStart={(start) => setForm((current) => withStart(current, start))}
          onAllDay={(allDay) => update({ allDay })}
          onDurationChoice={(choice) => setForm((current) => withDurationChoice(current, choice))}
          onDue={(due) => update({ due })}
        />

        <div className="task-editor__row">
          <span className={ROW_LABEL}>提醒</span>
          <ReminderRows reminders={form.reminders} onChange={(reminders) => update({ reminders })} />
        </div>

        <div className="task-editor__row">
          <span className={ROW_LABEL}>重要度</span>
          <ImportanceButtons value={form.importance} onChange={(importance) => update({ importance })} />
        </div>

        {mode === 'edit' && (
          <div className="task-editor__row">
            <label className={ROW_LABEL} htmlFor="task-state">
              状态
            </label>
            <div className="task-editor__stack">
              <select
                id="task-state"
                value={form.taskState}
                onChange={(event) => setForm((current) => withTaskState(current, event.target.value as TaskStateValue, task))}
              >
                {TASK_STATE_VALUES.map((state) => (
                  <option key={state} value={state}>
                    {TASK_STATE[state].editor}
                  </option>
                ))}
              </select>
              {form.taskState === 'done' && (
                <DateTimePicker label="完成时间" value={form.completedAt} onChange={(completedAt) => update({ completedAt })} />
              )}
            </div>
          </div>
        )}

        {lists.length > 0 && (
          <div className="task-editor__row">
            <label className={ROW_LABEL} htmlFor="task-list">
              清单
            </label>
            <select id="task-list" value={form.listId} onChange={(event) => update({ listId: event.target.value })}>
              <option value="">无清单</option>
              {lists.map((list) => (
                <option key={list.id} value={list.id}>
                  {list.name}
                </option>
              ))}
            </select>
          </div>
        )}

        <div className="task-editor__row">
          <span className={ROW_LABEL}>标签</span>
          <TagField key={key} tags={form.tags} onChange={(tags) => update({ tags })} />
        </div>

        <div className="task-editor__row">
          <span className={ROW_LABEL}>检查清单</span>
          <ChecklistField key={key} items={form.checklist} onChange={(checklist) => update({ checklist })} />
        </div>

        <div className="task-editor__row">
          <label className={ROW_LABEL} htmlFor="task-recurrence">
            重复
          </label>
          <div className="task-editor__stack">
            <select
              id="task-recurrence"
              value={form.recurrenceOn ? form.freq : ''}
              onChange={(event) => {
                const value = event.target.value;
                update(value ? { recurrenceOn: true, freq: value as RecurrenceFreq } : { recurrenceOn: false });
              }}
            >
              <option value="">不重复</option>
              {RECURRENCE_FREQ_VALUES.map((freq) => (
                <option key={freq} value={freq}>
                  {RECURRENCE_FREQ[freq].choice}
                </option>
              ))}
            </select>
            {errors.recurrence && (
              <p className="task-editor__error" role="alert">
                {errors.recurrence}
              </p>
            )}
          </div>
        </div>

        <div className="task-editor__row">
          <label className={ROW_LABEL} htmlFor="task-description">
            描述
          </label>
          <textarea
            id="task-description"
            rows={4}
            placeholder="添加描述（支持 Markdown）..."
            value={form.description}
            onChange={(event) => update({ description: event.target.value })}
          />
        </div>

        {task && (
          <>
            <SubtaskSection key={key} task={task} subtasks={subtasks} onError={setSubmitError} />
            <div className="task-editor__row">
              <span className={ROW_LABEL}>父任务</span>
              <ParentPicker
                key={key}
                candidates={parentCandidates}
                parentId={form.parentId}
                parentTitle={parent?.title ?? ''}
                onChange={(parentId) => update({ parentId })}
              />
            </div>
            <div className="task-editor__row">
              <span className={ROW_LABEL}>前置依赖</span>
              <DependencyRow key={key} task={task} tasks={tasks} />
            </div>
            {task.recurrenceRule && <HistoryGrid records={history} loading={historyLoading} />}
          </>
        )}
      </div>

      <footer className="task-editor__footer">
        {submitError && (
          <p className="task-editor__submit-error" role="alert">
            {submitError}
          </p>
        )}
        <div className="task-editor__buttons">
          <button type="button" className="task-editor__cancel" onClick={onClose}>
            取消
          </button>
          <button type="submit" className="task-editor__submit" disabled={submitting}>
            {submitting ? '保存中...' : mode === 'edit' ? '保存修改' : '创建任务'}
          </button>
        </div>
      </footer>
      {confirmation.dialog}
    </form>
  );
}


