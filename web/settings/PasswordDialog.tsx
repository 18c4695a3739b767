import { useEffect, useId, useRef, useState } from 'react';
import { Button } from '../components/Button';
import { useAuthStore } from '../lib/account/authStore';
import { errorMessage } from '../lib/api/errors';
import type { DialogFrame } from './types';
import { keepCodeDigits, useCountdown } from './useCountdown';

export type PasswordMode = 'set' | 'change';

const CLOSE_AFTER_SUCCESS_MS = 1500;

/** Sets a first password (with a code sent to the account's e-mail) or changes the password. */
export function PasswordDialog({ mode, Frame, onClose }: { mode: PasswordMode; Frame: DialogFrame; onClose(): void }) {
  const titleId = useId();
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
    if (password.length < 6) return setError('密码至少 6 位');
    if (password !== confirmation) return setError('两次输入的密码不一致');
    setSaving(true);
    try {
      if (mode === 'set') {
        if (code.length !== 6) {
          setError('请输入 6 位验证码');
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
    <Frame titleId={titleId} onClose={onClose} className="settings-dialog">
      <h2 id={titleId} className="settings-dialog__title">
        {mode === 'set' ? '设置登录密码' : '修改登录密码'}
      </h2>
      <form
        className="settings-dialog__form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        {mode === 'set' ? (
          <>
            <p className="settings-hint">验证码将发送至：{email || '未知邮箱'}</p>
            <div className="settings-dialog__row">
              <input
                className="settings-input"
                aria-label="验证码"
                placeholder="6 位验证码"
                inputMode="numeric"
                value={code}
                onChange={(event) => setCode(keepCodeDigits(event.target.value))}
              />
              <Button variant="secondary" disabled={countdown > 0 || !email} onClick={() => void send()}>
                {countdown > 0 ? `${countdown}s` : '发送验证码'}
              </Button>
            </div>
          </>
        ) : (
          <input
            className="settings-input"
            type="password"
            aria-label="旧密码"
            placeholder="旧密码"
            autoComplete="current-password"
            value={oldPassword}
            onChange={(event) => setOldPassword(event.target.value)}
          />
        )}
        <input
          className="settings-input"
          type="password"
          aria-label="新密码（至少 6 位）"
          placeholder="新密码（至少 6 位）"
          autoComplete="new-password"
          value={password}
          onChange={(event) => setPassword(event.target.value)}
        />
        <input
          className="settings-input"
          type="password"
          aria-label="确认新密码"
          placeholder="确认新密码"
          autoComplete="new-password"
          value={confirmation}
          onChange={(event) => setConfirmation(event.target.value)}
        />
        {error && (
          <p className="settings-error" role="alert">
            {error}
          </p>
        )}
        {success && <p className="settings-success">{success}</p>}
        <div className="settings-dialog__actions">
          <Button variant="outline" onClick={onClose}>
            取消
          </Button>
          <Button type="submit" disabled={saving}>
            {saving ? '保存中...' : '保存'}
          </Button>
        </div>
      </form>
    </Frame>
  );
}
