import { api } from './client';
import { deviceNameHeaders } from './deviceName';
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
// A sign-in names the device, so "设备管理" can tell the sessions apart.
const signIn = async () => ({ ...noToken, headers: await deviceNameHeaders() });

export const authApi = {
  guest: async (deviceId: string) => api.post<SignInResult>('/auth/guest', { deviceId }, await signIn()),
  sendEmailCode: (email: string) => api.post<CodeDispatch>('/auth/email/send-code', { email }, noToken),
  emailLogin: async (email: string, code: string, deviceId: string) =>
    api.post<SignInResult>('/auth/email/login', { email, code, deviceId }, await signIn()),
  passwordLogin: async (email: string, password: string, deviceId: string) =>
    api.post<SignInResult>('/auth/email/login-password', { email, password, deviceId }, await signIn()),
  // With the session's token, so the service knows whose session set it and keeps it signed in.
  setPassword: (email: string, code: string, password: string) =>
    api.post<void>('/auth/password/set', { email, code, password }),
  changePassword: (oldPassword: string, newPassword: string) =>
    api.post<void>('/auth/password/change', { oldPassword, newPassword }),
  resetPassword: (email: string, code: string, newPassword: string) =>
    api.post<void>('/auth/password/reset', { email, code, newPassword }, noToken),
  getSessions: () => api.get<SessionList>('/auth/sessions?limit=100'),
  revokeSession: (sessionId: string) => api.del<void>(`/auth/sessions/${sessionId}`),
  revokeOtherSessions: () => api.del<void>('/auth/sessions/others'),
  bindEmail: (email: string, code: string) => api.post<void>('/auth/bind/email', { email, code }),
  wechat: async (code: string, deviceId: string, type = 'open') =>
    api.post<SignInResult>('/auth/wechat', { code, deviceId, type }, await signIn()),
  getWechatAuthUrl: (redirectUri: string) =>
    api.get<{ url: string }>(`/auth/wechat/auth-url?redirectUri=${encodeURIComponent(redirectUri)}&type=open`, noToken),
};
