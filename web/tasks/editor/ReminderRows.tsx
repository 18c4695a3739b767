import { REMINDER_TYPE } from '../model/enums';
import type { ReminderType } from '../../lib/tasks/types';
import type { FormReminder } from './editorForm';

interface Props {
  reminders: FormReminder[];
  onChange(reminders: FormReminder[]): void;
}

const TYPES = Object.keys(REMINDER_TYPE) as ReminderType[];

/** Reads the typed offset as whole minutes; empty or unreadable counts as 0. */
const minutesOf = (text: string) => Math.max(0, Math.trunc(Number(text)) || 0);

export function ReminderRows({ reminders, onChange }: Props) {
  const replace = (index: number, reminder: FormReminder) =>
    onChange(reminders.map((current, i) => (i === index ? reminder : current)));
  return (
    <div className="task-editor__stack">
      {reminders.map((reminder, index) => (
        <div key={index} className="task-editor__reminder">
          <select
            aria-label={`提醒${index + 1}类型`}
            value={reminder.type}
            onChange={(event) => replace(index, { ...reminder, type: event.target.value as ReminderType })}
          >
            {TYPES.map((type) => (
              <option key={type} value={type}>
                {REMINDER_TYPE[type]}
              </option>
            ))}
          </select>
          <input
            type="number"
            min={0}
            aria-label={`提醒${index + 1}分钟数`}
            value={reminder.offsetMinutes}
            onChange={(event) => replace(index, { ...reminder, offsetMinutes: minutesOf(event.target.value) })}
          />
          <span>分钟</span>
          <button
            type="button"
            className="task-editor__remove"
            aria-label={`删除提醒${index + 1}`}
            onClick={() => onChange(reminders.filter((_, i) => i !== index))}
          >
            ✕
          </button>
        </div>
      ))}
      <button
        type="button"
        className="task-editor__link"
        onClick={() => onChange([...reminders, { type: 'before_start', offsetMinutes: 15 }])}
      >
        + 添加提醒
      </button>
    </div>
  );
}
