import { DateTimePicker } from '../../components/DateTimePicker/DateTimePicker';
import { DURATION_LABELS, DURATION_PRESETS, type DurationChoice, type EditorForm } from './editorForm';

interface Props {
  form: EditorForm;
  dueError?: string;
  onStart(start: string): void;
  onAllDay(allDay: boolean): void;
  onDurationChoice(choice: DurationChoice): void;
  onDue(due: string): void;
}

const CHOICES: DurationChoice[] = [...DURATION_PRESETS, 'custom'];

export function TimeRows({ form, dueError, onStart, onAllDay, onDurationChoice, onDue }: Props) {
  return (
    <>
      <div className="task-editor__row">
        <label className="task-editor__label" htmlFor="task-start">
          开始
        </label>
        <div className="task-editor__inline">
          <DateTimePicker id="task-start" value={form.start} onChange={onStart} />
          <label className="task-editor__check">
            <input id="allDay" type="checkbox" checked={form.allDay} onChange={(event) => onAllDay(event.target.checked)} />
            全天
          </label>
        </div>
      </div>
      {!form.allDay && (
        <div className="task-editor__row">
          <label className="task-editor__label" htmlFor="task-duration">
            时长
          </label>
          <select
            id="task-duration"
            value={String(form.durationChoice)}
            onChange={(event) => {
              const value = event.target.value;
              onDurationChoice(value === 'custom' ? 'custom' : (Number(value) as DurationChoice));
            }}
          >
            {CHOICES.map((choice) => (
              <option key={choice} value={String(choice)}>
                {DURATION_LABELS[choice]}
              </option>
            ))}
          </select>
          {dueError && form.durationChoice !== 'custom' && (
            <p className="task-editor__error" role="alert">
              {dueError}
            </p>
          )}
        </div>
      )}
      {!form.allDay && form.durationChoice === 'custom' && (
        <div className="task-editor__row">
          <label className="task-editor__label" htmlFor="task-due-date">
            截止
          </label>
          <div className="task-editor__stack">
            <DateTimePicker id="task-due-date" value={form.due} onChange={onDue} />
            {dueError && (
              <p className="task-editor__error" role="alert">
                {dueError}
              </p>
            )}
          </div>
        </div>
      )}
    </>
  );
}
