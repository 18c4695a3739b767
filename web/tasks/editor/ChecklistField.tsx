import type { ChecklistItem } from '../../lib/tasks/types';
import { AddField } from './AddField';

// randomUUID exists only in secure contexts; getRandomValues everywhere.
function newItemId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function ChecklistField({ items, onChange }: { items: ChecklistItem[]; onChange(items: ChecklistItem[]): void }) {
  const add = (text: string) => {
    const trimmed = text.trim();
    if (!trimmed) return false;
    onChange([...items, { id: newItemId(), text: trimmed, checked: false, order: items.length }]);
    return true;
  };
  const replace = (id: string, change: Partial<ChecklistItem>) =>
    onChange(items.map((item) => (item.id === id ? { ...item, ...change } : item)));
  return (
    <div className="task-editor__stack">
      {items.map((item) => (
        <div key={item.id} className="task-editor__check-item">
          <input
            type="checkbox"
            aria-label={`完成检查项${item.text}`}
            checked={item.checked}
            onChange={() => replace(item.id, { checked: !item.checked })}
          />
          <input
            className={item.checked ? 'task-editor__check-text task-editor__check-text--done' : 'task-editor__check-text'}
            aria-label="检查项内容"
            value={item.text}
            onChange={(event) => replace(item.id, { text: event.target.value })}
          />
          <button
            type="button"
            className="task-editor__remove task-editor__remove--hover"
            aria-label={`删除检查项${item.text}`}
            onClick={() => onChange(items.filter((other) => other.id !== item.id))}
          >
            ✕
          </button>
        </div>
      ))}
      <AddField label="检查项" placeholder="添加检查项..." onAdd={add} />
      {items.length > 0 && (
        <p className="task-editor__muted">
          {items.filter((item) => item.checked).length}/{items.length} 完成
        </p>
      )}
    </div>
  );
}
