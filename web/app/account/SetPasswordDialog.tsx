import { useId, useState } from 'react';
import { Button } from '../../components/Button';
import { Input } from '../../components/Input';
import { useAuthStore } from '../../lib/account/authStore';
import { errorMessage } from '../../lib/api/errors';
import { codeCheck, confirmationCheck, firstFailure, keepCodeDigits, passwordCheck } from '../../lib/account/formRules';
import { ModalShell } from './ModalShell';
import { useCountdown } from '../../lib/account/useCountdown';
import './SetPasswordDialog.css';

export interface SetPasswordDialogProps {
  email: string;
  onClose(): void;
  onSuccess(): void;
}

const auth = () => useAuthStore.getState();

/** Sets a first password for an account that signed in by code or WeChat, after a code to its e-mail. */
export function SetPasswordDialog({ email, onClose, onSuccess }: SetPasswordDialogProps) {
  const titleId = useId();
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [saving, setSaving] = useState(false);
  const [countdown, startCountdown] = useCountdown();

  const send = async () => {
    setMessage(null);
    setSending(true);
    try {
      const dispatch = await auth().sendEmailCode(email);
      startCountdown(dispatch?.cooldown);
    } catch (error) {
      setMessage(errorMessage(error) || '发送失败');
    } finally {
      setSending(false);
    }
  };

  const confirm = async () => {
    setMessage(null);
    const failure = firstFailure([codeCheck(code), passwordCheck(password), confirmationCheck(password, confirmation)]);
    if (failure) {
      setMessage(failure);
      return;
    }
    setSaving(true);
    try {
      await auth().setPassword(email, code, password);
      onSuccess();
    } catch (error) {
      setMessage(errorMessage(error) || '设置密码失败');
    } finally {
      setSaving(false);
    }
  };

  return (
    <ModalShell titleId={titleId} onClose={onClose} className="set-password-dialog">
      <h2 id={titleId} className="account-dialog__title">
        设置登录密码
      </h2>
      <p className="account-dialog__subtitle">验证邮箱后设置密码，下次可用密码快速登录</p>
      <form
        className="account-dialog__form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          confirm();
        }}
      >
        <p className="set-password-dialog__email">验证邮箱：{email}</p>
        <div className="account-dialog__row">
          <Input
            className="account-dialog__grow"
            aria-label="6 位验证码"
            placeholder="6 位验证码"
            inputMode="numeric"
            autoComplete="one-time-code"
            value={code}
            onChange={(event) => setCode(keepCodeDigits(event.target.value))}
          />
          <Button variant="secondary" disabled={countdown > 0 || sending} onClick={send}>
            {countdown > 0 ? `${countdown}s` : '发送验证码'}
          </Button>
        </div>
        <Input
          type="password"
          aria-label="新密码（至少 6 位）"
          placeholder="新密码（至少 6 位）"
          autoComplete="new-password"
          value={password}
          onChange={(event) => setPassword(event.target.value)}
        />
        <Input
          type="password"
          aria-label="确认新密码"
          placeholder="确认新密码"
          autoComplete="new-password"
          value={confirmation}
          onChange={(event) => setConfirmation(event.target.value)}
        />
        {message && (
          <p className="account-dialog__message" role="alert">
            {message}
          </p>
        )}
        <Button type="submit" size="lg" disabled={saving}>
          {saving ? '保存中...' : '确认设置'}
        </Button>
      </form>
      <Button variant="ghost" className="account-dialog__later" onClick={onClose}>
        稍后再说
      </Button>
    </ModalShell>
  );
}
