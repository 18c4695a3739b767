import { useId, useState } from 'react';
import { Button } from '../components/Button';
import { useAuthStore } from '../lib/account/authStore';
import { authApi } from '../lib/api/authApi';
import { errorMessage } from '../lib/api/errors';
import type { DialogFrame } from './types';
import { keepCodeDigits, useCountdown } from './useCountdown';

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
  const titleId = useId();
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
    <Frame titleId={titleId} onClose={close} className="settings-dialog">
      <h2 id={titleId} className="settings-dialog__title">
        绑定邮箱
      </h2>
      <form
        className="settings-dialog__form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void bind();
        }}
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
          <div className="settings-dialog__row">
            <input
              className="settings-input"
              placeholder="6位验证码"
              inputMode="numeric"
              value={code}
              onChange={(event) => onCodeChange(keepCodeDigits(event.target.value))}
            />
            <Button variant="secondary" disabled={countdown > 0 || !email} onClick={() => void send()}>
              {countdown > 0 ? `${countdown}s` : '获取验证码'}
            </Button>
          </div>
        </label>
        {error && (
          <p className="settings-error settings-error--box" role="alert">
            {error}
          </p>
        )}
        <div className="settings-dialog__actions">
          <Button variant="outline" onClick={close}>
            取消
          </Button>
          <Button type="submit" disabled={busy}>
            {busy ? '绑定中...' : '确认绑定'}
          </Button>
        </div>
      </form>
    </Frame>
  );
}
