import { useState } from 'react';
import { useAuthStore } from '../../lib/account/authStore';
import { errorMessage } from '../../lib/api/errors';
import { useTaskStore } from '../../tasks/taskStore';
import {
  codeCheck,
  confirmationCheck,
  emailCheck,
  firstFailure,
  keepCodeDigits,
  MESSAGES,
  MIN_PASTED_CODE_LENGTH,
  passwordCheck,
  type Check,
} from '../../lib/account/formRules';
import { useCountdown } from '../../lib/account/useCountdown';
import { startWechatSignIn } from './wechatStart';

export type LoginMode = 'wechat' | 'password' | 'code';
export type ResetStep = 'input' | 'verify' | 'success';

export interface LoginFields {
  email: string;
  code: string;
  password: string;
  newPassword: string;
  confirmation: string;
  pastedCode: string;
}

const EMPTY_FIELDS: LoginFields = { email: '', code: '', password: '', newPassword: '', confirmation: '', pastedCode: '' };
const CLEARED_RESET_FIELDS = { code: '', newPassword: '', confirmation: '' } satisfies Partial<LoginFields>;

const auth = () => useAuthStore.getState();

/** The sign-in dialog's fields, mode, reset flow and message, and its actions. */
export function useLoginForm(onClose: () => void) {
  const [mode, setMode] = useState<LoginMode>('wechat');
  const [fields, setFields] = useState<LoginFields>(EMPTY_FIELDS);
  const [termsAccepted, setTermsAccepted] = useState(true);
  const [resetOpen, setResetOpen] = useState(false);
  const [resetStep, setResetStep] = useState<ResetStep>('input');
  const [message, setMessage] = useState<string | null>(null);
  const [countdown, startCountdown] = useCountdown();

  const change = (changes: Partial<LoginFields>) => setFields((current) => ({ ...current, ...changes }));
  const setField = (name: keyof LoginFields, value: string) =>
    change({ [name]: name === 'code' ? keepCodeDigits(value) : value });

  const termsCheck: Check = [termsAccepted, MESSAGES.terms];
  const email = fields.email.trim();

  /** Clears both messages, runs the checks, then the call; a failure shows its message. */
  const attempt = async (checks: readonly Check[], call: () => Promise<void>, fallback: string) => {
    setMessage(null);
    auth().clearError();
    const failure = firstFailure(checks);
    if (failure) {
      setMessage(failure);
      return;
    }
    try {
      await call();
    } catch (error) {
      setMessage(errorMessage(error) || fallback);
    }
  };

  // The guest's local data follows the new account; its failure is no failed sign-in.
  const signedIn = () => {
    onClose();
    useTaskStore
      .getState()
      .syncLocalToApi()
      .catch((error) => console.error('[LoginDialog] syncLocalToApi failed:', error));
  };

  const sendCode = () => auth().sendEmailCode(email).then((dispatch) => startCountdown(dispatch?.cooldown));

  const closeReset = () => {
    setResetOpen(false);
    setResetStep('input');
  };

  const codeSignIn = () =>
    attempt(
      [termsCheck, emailCheck(fields.email), codeCheck(fields.code)],
      async () => {
        await auth().emailLogin(email, fields.code.trim());
        signedIn();
      },
      '登录失败',
    );

  const passwordSignIn = () =>
    attempt(
      [termsCheck, emailCheck(fields.email), passwordCheck(fields.password)],
      async () => {
        await auth().passwordLogin(email, fields.password);
        signedIn();
      },
      '登录失败',
    );

  const resetSendCode = () =>
    attempt(
      [emailCheck(fields.email)],
      async () => {
        await sendCode();
        setResetStep('verify');
      },
      '发送失败',
    );

  const resetSetPassword = () =>
    attempt(
      [
        codeCheck(fields.code),
        passwordCheck(fields.newPassword, MESSAGES.newPassword),
        confirmationCheck(fields.newPassword, fields.confirmation),
      ],
      async () => {
        await auth().resetPassword(email, fields.code.trim(), fields.newPassword);
        setResetStep('success');
      },
      '重置失败',
    );

  return {
    mode,
    fields,
    termsAccepted,
    resetOpen,
    resetStep,
    message,
    countdown,
    setField,
    setTermsAccepted,

    changeMode: (next: LoginMode) => {
      if (next === mode) return;
      setMode(next);
      closeReset();
      change({ newPassword: '', confirmation: '' });
      setMessage(null);
      auth().clearError();
    },

    openReset: () => {
      setResetOpen(true);
      change(CLEARED_RESET_FIELDS);
    },
    closeReset,
    finishReset: () => {
      closeReset();
      change(CLEARED_RESET_FIELDS);
    },

    sendLoginCode: () => attempt([emailCheck(fields.email)], sendCode, '发送失败'),
    startWechat: () => attempt([termsCheck], startWechatSignIn, '微信登录失败'),

    pastedCodeSignIn: () => {
      const code = fields.pastedCode.trim();
      return attempt(
        [[code.length >= MIN_PASTED_CODE_LENGTH, MESSAGES.pastedCode]],
        async () => {
          await auth().wechatLogin(code, 'open');
          signedIn();
        },
        '微信登录失败',
      );
    },

    /** Enter in the e-mail panel: the action of the form it shows. */
    submitEmailForm: () => {
      if (mode === 'code') return codeSignIn();
      if (!resetOpen) return passwordSignIn();
      if (resetStep === 'input') return resetSendCode();
      if (resetStep === 'verify') return resetSetPassword();
      return Promise.resolve();
    },
  };
}

export type LoginForm = ReturnType<typeof useLoginForm>;
