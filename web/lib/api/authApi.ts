import { api } from './client';
import type { User } from './userApi';

export interface SignInResult {
  accessToken: string;
  refreshToken: string;
  user: User;
}

export interface CodeDispatch {
  cooldown: number;
  sent?: boolean;
}

export interface Session {
  id: string;
  deviceName: string;
  lastUsedAt: string;
}

export interface SessionList {
  sessions: Session[];
  currentSessionId?: string | null;
}

const noToken = { skipAuth: true };

export const authApi = {
  guest: (deviceId: string) => api.post<SignInResult>('/auth/guest', { deviceId }, noToken),
  sendEmailCode: (email: string) => api.post<CodeDispatch>('/auth/email/send-code', { email }, noToken),
  emailLogin: (email: string, code: string, deviceId: string) =>
    api.post<SignInResult>('/auth/email/login', { email, code, deviceId }, noToken),
  passwordLogin: (email: string, password: string, deviceId: string) =>
    api.post<SignInResult>('/auth/email/login-password', { email, password, deviceId }, noToken),
  setPassword: (email: string, code: string, password: string) =>
    api.post<void>('/auth/password/set', { email, code, password }, noToken),
  changePassword: (oldPassword: string, newPassword: string) =>
    api.post<void>('/auth/password/change', { oldPassword, newPassword }),
  resetPassword: (email: string, code: string, newPassword: string) =>
    api.post<void>('/auth/password/reset', { email, code, newPassword }, noToken),
  getSessions: () => api.get<SessionList>('/auth/sessions?limit=100'),
  revokeSession: (sessionId: string) => api.del<void>(`/auth/sessions/${sessionId}`),
  revokeOtherSessions: () => api.del<void>('/auth/sessions/others'),
  bindEmail: (email: string, code: string) => api.post<void>('/auth/bind/email', { email, code }),
  wechat: (code: string, deviceId: string, type = 'open') =>
    api.post<SignInResult>('/auth/wechat', { code, deviceId, type }, noToken),
  getWechatAuthUrl: (redirectUri: string) =>
    api.get<{ url: string }>(`/auth/wechat/auth-url?redirectUri=${encodeURIComponent(redirectUri)}&type=open`, noToken),
};
