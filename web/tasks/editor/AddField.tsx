import { useState } from 'react';

interface Props {
  label: string;
  placeholder: string;
  inputDisabled?: boolean;
  /** Given the typed text; the field clears when this answers true. */
  onAdd(text: string): boolean | Promise<boolean>;
}

/** An input with an "添加" button; Enter in the input adds too. */
export function AddField({ label, placeholder, inputDisabled = false, onAdd }: Props) {
  const [text, setText] = useState('');
  const add = async () => {
    if (await onAdd(text)) setText('');
  };
  return (
    <div className="task-editor__inline">
      <input
        aria-label={label}
        placeholder={placeholder}
        disabled={inputDisabled}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            void add();
          }
        }}
      />
      <button type="button" className="task-editor__small-button" onClick={() => void add()}>
        添加
      </button>
    </div>
  );
}
