// The checks the account dialogs run before calling the service, and their messages.

export const MESSAGES = {
  terms: '请阅读并同意《用户协议》和《隐私政策》',
  email: '请输入有效的邮箱地址',
  code: '请输入 6 位验证码',
  password: '密码至少 6 位',
  newPassword: '新密码至少 6 位',
  mismatch: '两次输入的密码不一致',
  pastedCode: '请输入有效的微信授权码',
} as const;

export const CODE_LENGTH = 6;
export const MIN_PASSWORD_LENGTH = 6;
export const MIN_PASTED_CODE_LENGTH = 10;

/** A condition that must hold, and the message shown when it does not. */
export type Check = readonly [ok: boolean, message: string];

/** The message of the first failed check, or null when all pass. */
export function firstFailure(checks: readonly Check[]): string | null {
  return checks.find(([ok]) => !ok)?.[1] ?? null;
}

/** What a code input keeps of the typed text: its digits, at most six. */
export const keepCodeDigits = (text: string) => text.replace(/\D/g, '').slice(0, CODE_LENGTH);

// Tested on the text as typed; the calls send it trimmed.
export const emailCheck = (email: string): Check => [email.includes('@'), MESSAGES.email];
export const codeCheck = (code: string): Check => [code.length === CODE_LENGTH, MESSAGES.code];
export const passwordCheck = (password: string, message: string = MESSAGES.password): Check => [
  password.length >= MIN_PASSWORD_LENGTH,
  message,
];
export const confirmationCheck = (password: string, confirmation: string): Check => [
  confirmation === password,
  MESSAGES.mismatch,
];
