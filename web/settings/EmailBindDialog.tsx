import { useState } from 'react';
import { useAuthStore } from '../lib/account/authStore';
import { useCountdown } from '../lib/account/useCountdown';
import { authApi } from '../lib/api/authApi';
import { errorMessage } from '../lib/api/errors';
import { CodeRow, DialogForm } from './DialogForm';
import type { DialogFrame } from './types';

const BIND_COOLDOWN_S = 60;

export interface EmailBindDialogProps {
  Frame: DialogFrame;
  email: string;
  code: string;
  onEmailChange(email: string): void;
  onCodeChange(code: string): void;
  onClose(): void;
  /** After a successful binding: the dialog is closed and both fields emptied. */
  onBound(): void;
}

/** "绑定邮箱": a code to the entered address, then the binding. */
export function EmailBindDialog({ Frame, email, code, onEmailChange, onCodeChange, onClose, onBound }: EmailBindDialogProps) {
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [countdown, startCountdown] = useCountdown();

  const send = async () => {
    setError('');
    try {
      await authApi.sendEmailCode(email.trim());
      startCountdown(BIND_COOLDOWN_S);
    } catch (failure) {
      setError(errorMessage(failure) || '发送失败');
    }
  };

  const bind = async () => {
    setError('');
    if (!email.trim() || !code) {
      setError('请输入邮箱和验证码');
      return;
    }
    setBusy(true);
    try {
      await authApi.bindEmail(email.trim(), code);
      const { user } = useAuthStore.getState();
      if (user) useAuthStore.setState({ user: { ...user, email: email.trim() } });
      onBound();
    } catch (failure) {
      setError(errorMessage(failure) || '绑定失败');
    } finally {
      setBusy(false);
    }
  };

  const close = () => {
    setError('');
    onClose();
  };

  return (
    <DialogForm
      Frame={Frame}
      title="绑定邮箱"
      onClose={close}
      onSubmit={() => void bind()}
      busy={busy}
      submitText="确认绑定"
      busyText="绑定中..."
    >
      <label className="settings-field">
        <span className="settings-field__label">邮箱</span>
        <input
          className="settings-input"
          type="email"
          placeholder="name@example.com"
          value={email}
          onChange={(event) => onEmailChange(event.target.value)}
        />
      </label>
      <label className="settings-field">
        <span className="settings-field__label">验证码</span>
        <CodeRow
          code={code}
          onCodeChange={onCodeChange}
          placeholder="6位验证码"
          countdown={countdown}
          canSend={Boolean(email)}
          sendText="获取验证码"
          onSend={() => void send()}
        />
      </label>
      {error && (
        <p className="settings-error settings-error--box" role="alert">
          {error}
        </p>
      )}
    </DialogForm>
  );
}
