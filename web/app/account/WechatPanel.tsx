import { Button } from '../../components/Button';
import { Input } from '../../components/Input';
import { useAuthStore } from '../../lib/account/authStore';
import type { LoginForm } from './useLoginForm';

function WechatIcon() {
  return (
    <svg className="wechat-panel__icon" viewBox="0 0 48 48" width="48" height="48" aria-hidden="true">
      <ellipse cx="19" cy="20" rx="14" ry="11.5" fill="currentColor" />
      <path d="M10 29l-2 6 7-3.5z" fill="currentColor" />
      <ellipse cx="31" cy="29" rx="11.5" ry="9.5" fill="currentColor" opacity="0.75" />
      <path d="M38 36l2 5-6-3z" fill="currentColor" opacity="0.75" />
      <circle cx="14" cy="18" r="1.8" fill="#ffffff" />
      <circle cx="24" cy="18" r="1.8" fill="#ffffff" />
    </svg>
  );
}

/** WeChat sign-in through the system browser, with a pasted code as the fallback. */
export function WechatPanel({ form }: { form: LoginForm }) {
  const isLoading = useAuthStore((s) => s.isLoading);
  const pastedCode = form.fields.pastedCode;
  return (
    <div className="wechat-panel">
      <WechatIcon />
      <p className="wechat-panel__lead">点击按钮，将在浏览器中打开微信登录</p>
      <p className="wechat-panel__hint">扫码授权后将自动返回桌面应用</p>
      <Button size="lg" className="wechat-panel__start" disabled={isLoading} onClick={form.startWechat}>
        微信一键登录
      </Button>

      <p className="login-dialog__divider">
        <span>如果自动返回失败，可粘贴授权码完成登录</span>
      </p>
      <form
        className="account-dialog__row"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          form.pastedCodeSignIn();
        }}
      >
        <Input
          className="account-dialog__grow"
          aria-label="粘贴浏览器中的授权码"
          placeholder="粘贴浏览器中的授权码"
          autoComplete="off"
          spellCheck={false}
          value={pastedCode}
          onChange={(event) => form.setField('pastedCode', event.target.value)}
        />
        <Button type="submit" disabled={isLoading || pastedCode === ''}>
          登录
        </Button>
      </form>
    </div>
  );
}
