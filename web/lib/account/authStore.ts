import { create } from 'zustand';
import { clientState, RECORD_KEYS } from '../clientState/clientState';
import { authApi, type CodeDispatch, type Session, type SignInResult } from '../api/authApi';
import { api } from '../api/client';
import { ApiError, errorMessage, isNetworkError } from '../api/errors';
import { userApi, type ProfileChanges, type User } from '../api/userApi';
import { reloadDocument } from '../pageReload';
import { isPlainObject } from '../persistedStore';
import { resolveAvatarUrl } from './avatar';
import { getDeviceId } from './deviceId';

export const SKIP_PASSWORD_HINT_KEY = 'corvane_skip_password_hint';

// They mark a guest made without the service; the service never accepts them.
export const LOCAL_GUEST_ACCESS_TOKEN = 'local-guest-access';
export const LOCAL_GUEST_REFRESH_TOKEN = 'local-guest-refresh';


export interface AuthState {
  user: User | null;
  isLoading: boolean;
  error: string | null;
  sessions: Session[];
  currentSessionId: string | null;
  showPasswordBanner: boolean;
  init(): Promise<void>;
  guestLogin(): Promise<void>;
  sendEmailCode(email: string): Promise<CodeDispatch>;
  emailLogin(email: string, code: string): Promise<void>;
  passwordLogin(email: string, password: string): Promise<void>;
  wechatLogin(code: string, type: string): Promise<void>;
  setPassword(email: string, code: string, password: string): Promise<void>;
  changePassword(oldPassword: string, newPassword: string): Promise<void>;
  resetPassword(email: string, code: string, newPassword: string): Promise<void>;
  updateProfile(changes: ProfileChanges): Promise<void>;
  logout(): Promise<void>;
  clearError(): void;
  dismissPasswordBanner(): void;
  loadSessions(): Promise<void>;
  revokeSession(sessionId: string): Promise<void>;
  revokeOtherSessions(): Promise<void>;
}

export const SIGNED_OUT = {
  user: null,
  error: null,
  sessions: [],
  currentSessionId: null,
  showPasswordBanner: false,
} satisfies Partial<AuthState>;

export const isGuest = (user: User | null | undefined) => user?.role === 'GUEST';

const withResolvedAvatar = (user: User): User => ({ ...user, avatar: resolveAvatarUrl(user.avatar) });

const passwordHintDismissed = () => {
  try {
    return localStorage.getItem(SKIP_PASSWORD_HINT_KEY) === '1';
  } catch {
    return false;
  }
};

/** Whether a fresh sign-in should invite the user to set a password. */
export function wantsPasswordBanner(user: User): boolean {
  return !passwordHintDismissed() && 'hasPassword' in user && user.hasPassword === false && Boolean(user.email);
}

/** The guest of this device made without the service. */
export const localGuest = (deviceId: string = getDeviceId()): User => ({
  id: deviceId,
  deviceId,
  role: 'GUEST',
  nickname: '游客',
  avatar: null,
});

/** The local guest whose placeholder tokens the service will refuse. */
export async function isLocalGuestSession(): Promise<boolean> {
  return (await api.getAccessToken()) === LOCAL_GUEST_ACCESS_TOKEN;
}

/** A stored user, when it at least names itself and its role. */
export function storedUser(value: unknown): User | null {
  if (!isPlainObject(value)) return null;
  return typeof value.id === 'string' && typeof value.role === 'string' ? (value as unknown as User) : null;
}

let keptUserText = 'null';

// The signed-in user is kept in the shell's store; a sign-in keeps it before showing it.
async function keepUser(user: User | null): Promise<void> {
  const text = JSON.stringify(user);
  if (text === keptUserText) return;
  keptUserText = text;
  await clientState().put(RECORD_KEYS.user, user);
}

/** Shows the user stored at start (and takes it as kept). */
export function showStoredUser(value: unknown): void {
  const user = storedUser(value);
  keptUserText = JSON.stringify(user);
  useAuthStore.setState({ user });
}

export const useAuthStore = create<AuthState>()(
  (set, get) => {
    /** Records a failure for the dialogs and hands it back to be rethrown. */
    const fail = (error: unknown, fallback: string, loading: 'clear' | 'leave' = 'clear') => {
      set({ error: errorMessage(error) || fallback, ...(loading === 'clear' ? { isLoading: false } : {}) });
      return error;
    };

    const signIn = async (
      call: () => Promise<SignInResult>,
      fallback: string,
      banner: (user: User) => boolean,
    ) => {
      set({ isLoading: true, error: null });
      try {
        const result = await call();
        await api.setTokens(result.accessToken, result.refreshToken);
        const user = withResolvedAvatar(result.user);
        await keepUser(user);
        set({ user, isLoading: false, showPasswordBanner: banner(result.user) });
      } catch (error) {
        throw fail(error, fallback);
      }
    };

    const loading = async <T>(call: () => Promise<T>, fallback: string, after: Partial<AuthState> = {}) => {
      set({ isLoading: true, error: null });
      try {
        const result = await call();
        set({ isLoading: false, ...after });
        return result;
      } catch (error) {
        throw fail(error, fallback);
      }
    };

    return {
      user: null,
      isLoading: false,
      error: null,
      sessions: [],
      currentSessionId: null,
      showPasswordBanner: false,

      init: async () => {
        const token = await api.getSessionToken();
        if (!token) {
          set({ user: null, isLoading: false });
          return;
        }
        // The local guest's placeholder would only be refused and end the session.
        if (token === LOCAL_GUEST_ACCESS_TOKEN) return;
        set({ isLoading: true });
        try {
          const user = await userApi.me();
          set({ user: withResolvedAvatar(user), isLoading: false });
        } catch (error) {
          // Only a refused renewal ends the session; a service that cannot be reached or fails
          // leaves the account and its tokens for the next request.
          if (!(error instanceof ApiError && error.status === 401)) {
            set({ isLoading: false });
            return;
          }
          // The client ended the session already; a pair written since (the guest signed in
          // again at once) belongs to the next session and stays.
          const current = await api.getSessionToken();
          if (current && current !== token) return set({ isLoading: false });
          await api.clearTokens();
          set({ user: null, isLoading: false });
        }
      },

      guestLogin: async () => {
        set({ isLoading: true, error: null });
        const deviceId = getDeviceId();
        try {
          const result = await authApi.guest(deviceId);
          await api.setTokens(result.accessToken, result.refreshToken);
          const user = withResolvedAvatar(result.user);
          await keepUser(user);
          set({ user, isLoading: false });
        } catch (error) {
          const message = errorMessage(error) || '登录失败';
          if (!navigator.onLine || isNetworkError(error)) {
            await api.setTokens(LOCAL_GUEST_ACCESS_TOKEN, LOCAL_GUEST_REFRESH_TOKEN);
            set({ user: localGuest(deviceId), isLoading: false, error: null });
          } else {
            set({ error: message, isLoading: false });
          }
        }
      },

      sendEmailCode: (email) => loading(() => authApi.sendEmailCode(email), '发送验证码失败'),
      emailLogin: (email, code) =>
        signIn(() => authApi.emailLogin(email, code, getDeviceId()), '登录失败', wantsPasswordBanner),
      passwordLogin: (email, password) =>
        signIn(() => authApi.passwordLogin(email, password, getDeviceId()), '登录失败', () => false),
      wechatLogin: (code, type) =>
        signIn(() => authApi.wechat(code, getDeviceId(), type), '微信登录失败', wantsPasswordBanner),

      setPassword: async (email, code, password) => {
        await loading(() => authApi.setPassword(email, code, password), '设置密码失败', { showPasswordBanner: false });
        const { user } = get();
        if (user && 'hasPassword' in user) set({ user: { ...user, hasPassword: true } });
      },
      changePassword: (oldPassword, newPassword) =>
        loading(() => authApi.changePassword(oldPassword, newPassword), '修改密码失败'),
      resetPassword: (email, code, newPassword) =>
        loading(() => authApi.resetPassword(email, code, newPassword), '重置密码失败'),

      updateProfile: async (changes) => {
        try {
          const changed = (await userApi.update(changes)) ?? {};
          const { user } = get();
          if (!user) return;
          set({
            user: { ...user, ...changed, avatar: resolveAvatarUrl(changed.avatar ?? user.avatar) },
          });
        } catch (error) {
          throw fail(error, '更新失败', 'leave');
        }
      },

      logout: async () => {
        await api.clearTokens();
        set(SIGNED_OUT);
        reloadDocument();
      },

      clearError: () => set({ error: null }),

      dismissPasswordBanner: () => {
        try {
          localStorage.setItem(SKIP_PASSWORD_HINT_KEY, '1');
        } catch (error) {
          console.error('[auth] storing the password hint flag failed:', error);
        }
        set({ showPasswordBanner: false });
      },

      loadSessions: async () => {
        set({ isLoading: true });
        try {
          const { sessions, currentSessionId } = await authApi.getSessions();
          set({ sessions: sessions ?? [], currentSessionId: currentSessionId ?? null, isLoading: false });
        } catch (error) {
          fail(error, '加载会话失败');
        }
      },

      revokeSession: async (sessionId) => {
        try {
          await authApi.revokeSession(sessionId);
          set(({ sessions }) => ({ sessions: sessions.filter((session) => session.id !== sessionId) }));
        } catch (error) {
          throw fail(error, '注销会话失败', 'leave');
        }
      },

      revokeOtherSessions: async () => {
        try {
          await authApi.revokeOtherSessions();
          set(({ sessions, currentSessionId }) => ({
            sessions: sessions.filter((session) => session.id === currentSessionId),
          }));
        } catch (error) {
          throw fail(error, '注销其他会话失败', 'leave');
        }
      },
    };
  },
);

// Every other change of the user (a profile edit, a sign-out, a session that ended) is kept after.
useAuthStore.subscribe(({ user }, previous) => {
  if (user !== previous.user) keepUser(user).catch((error) => console.error('[auth] keeping the user failed:', error));
});
