import { useId, type ReactNode } from 'react';
import { Button } from '../components/Button';
import { keepCodeDigits } from '../lib/account/formRules';
import type { DialogFrame } from './types';

export interface DialogFormProps {
  Frame: DialogFrame;
  title: string;
  onClose(): void;
  onSubmit(): void;
  busy: boolean;
  submitText: string;
  busyText: string;
  children: ReactNode;
}

/** A settings dialog: its title, a form of the given fields, and the cancel and submit buttons. */
export function DialogForm({ Frame, title, onClose, onSubmit, busy, submitText, busyText, children }: DialogFormProps) {
  const titleId = useId();
  return (
    <Frame titleId={titleId} onClose={onClose} className="settings-dialog">
      <h2 id={titleId} className="settings-dialog__title">
        {title}
      </h2>
      <form
        className="settings-dialog__form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit();
        }}
      >
        {children}
        <div className="settings-dialog__actions">
          <Button variant="outline" onClick={onClose}>
            取消
          </Button>
          <Button type="submit" disabled={busy}>
            {busy ? busyText : submitText}
          </Button>
        </div>
      </form>
    </Frame>
  );
}

export interface CodeRowProps {
  code: string;
  onCodeChange(code: string): void;
  placeholder: string;
  label?: string;
  /** Seconds until another code may be sent; the button shows them while above 0. */
  countdown: number;
  canSend: boolean;
  sendText: string;
  onSend(): void;
}

/** A code field that keeps only digits, beside the button that sends the code. */
export function CodeRow({ code, onCodeChange, placeholder, label, countdown, canSend, sendText, onSend }: CodeRowProps) {
  return (
    <div className="settings-dialog__row">
      <input
        className="settings-input"
        aria-label={label}
        placeholder={placeholder}
        inputMode="numeric"
        value={code}
        onChange={(event) => onCodeChange(keepCodeDigits(event.target.value))}
      />
      <Button variant="secondary" disabled={countdown > 0 || !canSend} onClick={onSend}>
        {countdown > 0 ? `${countdown}s` : sendText}
      </Button>
    </div>
  );
}

/** A password field whose label is also its placeholder. */
export function PasswordField({
  label,
  autoComplete,
  value,
  onChange,
}: {
  label: string;
  autoComplete: 'current-password' | 'new-password';
  value: string;
  onChange(value: string): void;
}) {
  return (
    <input
      className="settings-input"
      type="password"
      aria-label={label}
      placeholder={label}
      autoComplete={autoComplete}
      value={value}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}
