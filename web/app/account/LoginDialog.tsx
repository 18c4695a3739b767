import { useId } from 'react';
import { Button } from '../../components/Button';
import { Checkbox } from '../../components/Checkbox';
import { useAuthStore } from '../../lib/account/authStore';
import { cn } from '../../lib/cn';
import { EmailPanel } from './EmailPanel';
import { ModalShell } from './ModalShell';
import { openServicePage } from './servicePages';
import { useLoginForm, type LoginMode } from './useLoginForm';
import { WechatPanel } from './WechatPanel';
import './LoginDialog.css';

const TABS: ReadonlyArray<readonly [LoginMode, string]> = [
  ['wechat', '微信登录'],
  ['password', '密码登录'],
  ['code', '验证码登录'],
];

export interface LoginDialogProps {
  onClose(): void;
}

/** Sign-in by WeChat, by e-mail and password, or by e-mail and a one-time code. */
export function LoginDialog({ onClose }: LoginDialogProps) {
  const titleId = useId();
  const tabIds = useId();
  const form = useLoginForm(onClose);
  const storeError = useAuthStore((s) => s.error);
  const message = form.message ?? storeError;

  return (
    <ModalShell titleId={titleId} onClose={onClose} className="login-dialog">
      <h2 id={titleId} className="account-dialog__title">
        欢迎使用Zorvik
      </h2>
      <p className="account-dialog__subtitle">登录解锁云端同步、AI 助手与更多能力</p>

      <div className="login-dialog__tabs" role="tablist" aria-label="登录方式">
        {TABS.map(([mode, label]) => (
          <button
            key={mode}
            type="button"
            role="tab"
            id={`${tabIds}-${mode}`}
            aria-selected={form.mode === mode}
            className={cn('login-dialog__tab', `login-dialog__tab--${mode}`, {
              'login-dialog__tab--active': form.mode === mode,
            })}
            onClick={() => form.changeMode(mode)}
          >
            {label}
          </button>
        ))}
      </div>

      <div role="tabpanel" aria-labelledby={`${tabIds}-${form.mode}`} className="login-dialog__panel">
        {form.mode === 'wechat' ? <WechatPanel form={form} /> : <EmailPanel form={form} />}
      </div>

      <div className="login-dialog__terms">
        <Checkbox
          checked={form.termsAccepted}
          onChange={(event) => form.setTermsAccepted(event.target.checked)}
          label="我已阅读并同意"
        />
        <button type="button" className="account-dialog__link" onClick={() => openServicePage('/terms')}>
          《用户协议》
        </button>
        <span>和</span>
        <button type="button" className="account-dialog__link" onClick={() => openServicePage('/privacy')}>
          《隐私政策》
        </button>
      </div>

      {message && (
        <p className="account-dialog__message" role="alert">
          {message}
        </p>
      )}

      <Button variant="ghost" className="account-dialog__later" onClick={onClose}>
        稍后再说
      </Button>
    </ModalShell>
  );
}
