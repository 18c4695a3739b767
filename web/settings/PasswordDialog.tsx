import { useEffect, useRef, useState } from 'react';
import { useAuthStore } from '../lib/account/authStore';
import { codeCheck, confirmationCheck, firstFailure, passwordCheck } from '../lib/account/formRules';
import { useCountdown } from '../lib/account/useCountdown';
import { errorMessage } from '../lib/api/errors';
import { CodeRow, DialogForm, PasswordField } from './DialogForm';
import type { DialogFrame } from './types';

export type PasswordMode = 'set' | 'change';

const CLOSE_AFTER_SUCCESS_MS = 1500;

/** Sets a first password (with a code sent to the account's e-mail) or changes the password. */
export function PasswordDialog({ mode, Frame, onClose }: { mode: PasswordMode; Frame: DialogFrame; onClose(): void }) {
  const email = useAuthStore((s) => s.user?.email ?? '');
  const [code, setCode] = useState('');
  const [oldPassword, setOldPassword] = useState('');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const [saving, setSaving] = useState(false);
  const [countdown, startCountdown] = useCountdown();
  const closeTimer = useRef(0);
  useEffect(() => () => window.clearTimeout(closeTimer.current), []);

  const send = async () => {
    setError('');
    try {
      const dispatch = await useAuthStore.getState().sendEmailCode(email);
      if (dispatch?.sent) startCountdown(dispatch.cooldown);
    } catch (failure) {
      setError(errorMessage(failure) || '发送失败');
    }
  };

  const save = async () => {
    setError('');
    setSuccess('');
    const failure = firstFailure([passwordCheck(password), confirmationCheck(password, confirmation)]);
    if (failure) return setError(failure);
    setSaving(true);
    try {
      if (mode === 'set') {
        const [codeOk, codeMessage] = codeCheck(code);
        if (!codeOk) {
          setError(codeMessage);
          return;
        }
        await useAuthStore.getState().setPassword(email, code, password);
        setSuccess('密码设置成功');
      } else {
        await useAuthStore.getState().changePassword(oldPassword, password);
        setSuccess('密码修改成功');
      }
      closeTimer.current = window.setTimeout(onClose, CLOSE_AFTER_SUCCESS_MS);
    } catch (failure) {
      setError(errorMessage(failure) || '操作失败');
    } finally {
      setSaving(false);
    }
  };

  return (
    <DialogForm
      Frame={Frame}
      title={mode === 'set' ? '设置登录密码' : '修改登录密码'}
      onClose={onClose}
      onSubmit={() => void save()}
      busy={saving}
      submitText="保存"
      busyText="保存中..."
    >
      {mode === 'set' ? (
        <>
          <p className="settings-hint">验证码将发送至：{email || '未知邮箱'}</p>
          <CodeRow
            code={code}
            onCodeChange={setCode}
            label="验证码"
            placeholder="6 位验证码"
            countdown={countdown}
            canSend={Boolean(email)}
            sendText="发送验证码"
            onSend={() => void send()}
          />
        </>
      ) : (
        <PasswordField label="旧密码" autoComplete="current-password" value={oldPassword} onChange={setOldPassword} />
      )}
      <PasswordField label="新密码（至少 6 位）" autoComplete="new-password" value={password} onChange={setPassword} />
      <PasswordField label="确认新密码" autoComplete="new-password" value={confirmation} onChange={setConfirmation} />
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
      {success && <p className="settings-success">{success}</p>}
    </DialogForm>
  );
}
