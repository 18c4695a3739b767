import { useRef, useState, type FocusEvent, type KeyboardEvent, type ReactNode } from 'react';

interface Props {
  value: string;
  /** Tooltip of the shown text, which starts editing. */
  editHint: string;
  multiline?: boolean;
  className?: string;
  inputLabel: string;
  children: ReactNode;
  onCommit(text: string): void;
}

/** A text shown as is that turns into a field on click; leaving commits, Escape restores. */
export function InlineText({ value, editHint, multiline = false, className, inputLabel, children, onCommit }: Props) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(value);
  const cancelled = useRef(false);

  const start = () => {
    cancelled.current = false;
    setDraft(value);
    setEditing(true);
  };
  const finish = () => {
    setEditing(false);
    if (!cancelled.current) onCommit(draft);
  };
  const keyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      cancelled.current = true;
      setEditing(false);
    } else if (event.key === 'Enter' && !multiline) {
      event.preventDefault();
      (event.target as HTMLElement).blur();
    }
  };

  if (!editing) {
    return (
      <button type="button" className={className} title={editHint} onClick={start}>
        {children}
      </button>
    );
  }
  const common = {
    'aria-label': inputLabel,
    autoFocus: true,
    value: draft,
    onBlur: finish,
    onKeyDown: keyDown,
    onFocus: (event: FocusEvent<HTMLInputElement | HTMLTextAreaElement>) => event.target.select(),
  };
  return multiline ? (
    <textarea {...common} rows={3} className={`${className}-field`} onChange={(event) => setDraft(event.target.value)} />
  ) : (
    <input {...common} className={`${className}-field`} onChange={(event) => setDraft(event.target.value)} />
  );
}
