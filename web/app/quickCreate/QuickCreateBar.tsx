import { useEffect, useRef, useState } from 'react';
import type { ParsedTaskInput } from '../../lib/dateParsing/parseNaturalDate';
import { taskActions } from '../../tasks/taskActions';
import { useTaskStore } from '../../tasks/taskStore';
import { creationBodyOf, failureMessage, isTypingTarget, parseLine, previewRepeat, previewSpan, successMessage } from './quickCreateTask';
import './QuickCreateBar.css';

const FOCUS_DELAY_MS = 50;
const CLOSE_AFTER_SUCCESS_MS = 1500;

interface Message {
  kind: 'success' | 'error';
  text: string;
}

/** The main window's one-line task entry, opened with "/" or the floating "+" button. */
export function QuickCreateBar() {
  const dialogOpen = useTaskStore((s) => s.isCreateModalOpen || s.isEditModalOpen);
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const [preview, setPreview] = useState<ParsedTaskInput | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const [pin, setPin] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const timers = useRef<number[]>([]);
  const closeTimer = useRef<number | undefined>(undefined);
  const canPin = Boolean(window.electronAPI?.createStickyWindow);

  const later = (ms: number, run: () => void) => {
    timers.current.push(window.setTimeout(run, ms));
  };
  useEffect(
    () => () => {
      timers.current.forEach((timer) => clearTimeout(timer));
      clearTimeout(closeTimer.current);
    },
    [],
  );

  const openBar = () => {
    // A bar opened again must not be closed by the previous success.
    clearTimeout(closeTimer.current);
    setText('');
    setPreview(null);
    setMessage(null);
    setPin(false);
    setOpen(true);
    later(FOCUS_DELAY_MS, () => inputRef.current?.focus());
  };

  // A task dialog takes over: the bar closes itself.
  if (open && dialogOpen) setOpen(false);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isTypingTarget(event.target) || dialogOpen) return;
      if (event.key === '/' && !open) {
        event.preventDefault();
        openBar();
      } else if (event.key === 'Escape' && open) {
        setOpen(false);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  const changeText = (next: string) => {
    setText(next);
    setMessage(null);
    setPreview(next.trim() ? parseLine(next) : null);
  };

  const submit = async () => {
    const trimmed = text.trim();
    if (!trimmed || submitting) return;
    setSubmitting(true);
    const parsed = parseLine(trimmed);
    try {
      const created = await taskActions().addTask(creationBodyOf(parsed));
      if (pin && created?.id) void window.electronAPI?.createStickyWindow(created.id);
      setMessage({ kind: 'success', text: successMessage(parsed.title, pin && canPin) });
      setText('');
      setPreview(null);
      setPin(false);
      closeTimer.current = window.setTimeout(() => setOpen(false), CLOSE_AFTER_SUCCESS_MS);
    } catch (error) {
      setMessage({ kind: 'error', text: failureMessage(error) });
    } finally {
      setSubmitting(false);
    }
  };

  if (dialogOpen) return null;
  const repeat = preview && previewRepeat(preview);
  const span = preview && previewSpan(preview);
  if (!open) {
    return (
      <button type="button" className="quick-create__fab" title="快速创建任务 (/)" aria-label="快速创建任务 (/)" onClick={openBar}>
        +
      </button>
    );
  }

  return (
    <div className="quick-create">
      <div className="quick-create__backdrop" data-testid="quick-create-backdrop" onClick={() => setOpen(false)} />
      <div className="quick-create__panel" role="dialog" aria-label="快速创建任务">
        <div className="quick-create__line">
          <span aria-hidden="true">⚡</span>
          <input
            ref={inputRef}
            aria-label="任务描述"
            placeholder="输入任务描述，例如：明天下午3点开会"
            value={text}
            disabled={submitting}
            onChange={(event) => changeText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                void submit();
              } else if (event.key === 'Escape') {
                setOpen(false);
              }
            }}
          />
          {text && <kbd>Enter</kbd>}
        </div>
        {span && (
          <p className="quick-create__preview" data-testid="quick-create-preview">
            <span>📝</span>
            <span>{preview.title}</span>
            <span className="quick-create__divider">|</span>
            <span>{span}</span>
            {repeat && <span>{repeat}</span>}
          </p>
        )}
        {canPin && (
          <label className="quick-create__pin">
            <input type="checkbox" checked={pin} onChange={(event) => setPin(event.target.checked)} />
            同时创建便签窗口
          </label>
        )}
        {message && (
          <p className={`quick-create__message quick-create__message--${message.kind}`} role="status">
            {message.text}
          </p>
        )}
        <footer className="quick-create__footer">
          <span>支持自然语言：明天下午3点、每周一早上9点...</span>
          <span>
            <kbd>Esc</kbd> 关闭
          </span>
        </footer>
      </div>
    </div>
  );
}
