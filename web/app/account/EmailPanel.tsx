import { Button } from '../../components/Button';
import { Input, type InputProps } from '../../components/Input';
import { useAuthStore } from '../../lib/account/authStore';
import type { LoginFields, LoginForm } from './useLoginForm';

interface PanelProps {
  form: LoginForm;
  isLoading: boolean;
}

type FieldProps = Omit<InputProps, 'form' | 'name' | 'value' | 'onChange'> & {
  form: LoginForm;
  name: keyof LoginFields;
  label: string;
};

/** A field of the form, named by its placeholder. */
function Field({ form, name, label, ...rest }: FieldProps) {
  return (
    <Input
      aria-label={label}
      placeholder={label}
      value={form.fields[name]}
      onChange={(event) => form.setField(name, event.target.value)}
      {...rest}
    />
  );
}

function CodeField({ form }: { form: LoginForm }) {
  return (
    <Field form={form} name="code" label="6 位验证码" className="account-dialog__grow" inputMode="numeric" autoComplete="one-time-code" />
  );
}

function CodeSignIn({ form, isLoading }: PanelProps) {
  return (
    <>
      <div className="account-dialog__row">
        <CodeField form={form} />
        <Button variant="secondary" disabled={form.countdown > 0 || isLoading} onClick={form.sendLoginCode}>
          {form.countdown > 0 ? `${form.countdown}s` : '发送验证码'}
        </Button>
      </div>
      <Button type="submit" size="lg" disabled={isLoading}>
        {isLoading ? '登录中...' : '登录 / 注册'}
      </Button>
    </>
  );
}

function PasswordSignIn({ form, isLoading }: PanelProps) {
  return (
    <>
      <Field form={form} name="password" label="密码（至少 6 位）" type="password" autoComplete="current-password" />
      <button type="button" className="account-dialog__link email-panel__forgot" onClick={form.openReset}>
        忘记密码？
      </button>
      <Button type="submit" size="lg" disabled={isLoading}>
        {isLoading ? '登录中...' : '登录'}
      </Button>
    </>
  );
}

function BackToSignIn({ form }: { form: LoginForm }) {
  return (
    <Button variant="ghost" onClick={form.closeReset}>
      返回登录
    </Button>
  );
}

function PasswordReset({ form, isLoading }: PanelProps) {
  if (form.resetStep === 'input') {
    return (
      <>
        <p className="email-panel__note">我们将向您的邮箱发送验证码以重置密码</p>
        <Button type="submit" size="lg" disabled={isLoading}>
          {isLoading ? '发送中...' : '发送验证码'}
        </Button>
        <BackToSignIn form={form} />
      </>
    );
  }
  if (form.resetStep === 'verify') {
    return (
      <>
        <CodeField form={form} />
        <Field form={form} name="newPassword" label="新密码（至少 6 位）" type="password" autoComplete="new-password" />
        <Field form={form} name="confirmation" label="确认新密码" type="password" autoComplete="new-password" />
        <Button type="submit" size="lg" disabled={isLoading}>
          {isLoading ? '重置中...' : '重置密码'}
        </Button>
        <BackToSignIn form={form} />
      </>
    );
  }
  return (
    <>
      <p className="email-panel__note email-panel__note--success">密码重置成功，请使用新密码登录</p>
      <Button size="lg" onClick={form.finishReset}>
        去登录
      </Button>
    </>
  );
}

/** The e-mail panel: sign-in by code or by password, and the password reset. */
export function EmailPanel({ form }: { form: LoginForm }) {
  const isLoading = useAuthStore((s) => s.isLoading);
  const props = { form, isLoading };
  return (
    <form
      className="account-dialog__form email-panel"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        form.submitEmailForm();
      }}
    >
      <Field form={form} name="email" label="邮箱地址" inputMode="email" autoComplete="email" spellCheck={false} />
      {form.mode === 'code' && <CodeSignIn {...props} />}
      {form.mode === 'password' && !form.resetOpen && <PasswordSignIn {...props} />}
      {form.mode === 'password' && form.resetOpen && <PasswordReset {...props} />}
    </form>
  );
}
