import { AddField } from './AddField';
import { withTag } from './editorForm';

export function TagField({ tags, onChange }: { tags: string[]; onChange(tags: string[]): void }) {
  const add = (text: string) => {
    const next = withTag(tags, text);
    if (next !== tags) onChange(next);
    return true;
  };
  return (
    <div className="task-editor__stack">
      <AddField label="标签" placeholder="输入标签，按回车添加" onAdd={add} />
      {tags.length > 0 && (
        <ul className="task-editor__chips" aria-label="已添加的标签">
          {tags.map((tag) => (
            <li key={tag} className="task-editor__chip">
              {tag}
              <button type="button" aria-label={`删除标签${tag}`} onClick={() => onChange(tags.filter((t) => t !== tag))}>
                ✕
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
