import type { AsyncStorage } from '../storage';
import { ApiError, formatFetchError, isNetworkError } from './errors';

export type FetchImpl = (input: string, init?: RequestInit) => Promise<Response>;
export type HttpMethod = 'GET' | 'POST' | 'PATCH' | 'PUT' | 'DELETE';

export interface ApiClientConfig {
  baseURL: string;
  storage: AsyncStorage;
  onAuthError?: () => void;
  fetchImpl?: FetchImpl;
  /** Serialises renewal across windows; the document's Web Locks unless given (null: none). */
  locks?: RenewalLocks | null;
  /** Told after every send whether the service answered at all (any status) or could not be reached. */
  onReachability?: (reachable: boolean) => void;
}

/** The part of the Web Locks API renewal needs. */
export interface RenewalLocks {
  request<T>(name: string, callback: () => Promise<T>): Promise<T>;
}

export interface RequestOptions {
  skipAuth?: boolean;
  /** Extra request headers, such as an `Idempotency-Key`. */
  headers?: Record<string, string>;
}

interface Envelope<T> {
  code?: number;
  message?: string;
  data: T;
}

export const API_PREFIX = '/api/v1';
export const ACCESS_TOKEN_KEY = 'corvane_access_token';
export const REFRESH_TOKEN_KEY = 'corvane_refresh_token';
export const SESSION_EXPIRED = '登录已过期，请重新登录';
const RENEWAL_LOCK = 'corvane-token-renewal';

const bearerOf = (headers: Record<string, string>) => headers.Authorization?.replace(/^Bearer /, '');

const isSuccess = (response: Response, envelope: Envelope<unknown> | null) =>
  response.ok && envelope?.code === 200;

/** The one client of the service API: bearer tokens, the envelope, one renewal at a time. */
export class ApiClient {
  private refreshingPromise: Promise<void> | null = null;
  private endingSession: Promise<void> | null = null;

  constructor(readonly config: ApiClientConfig) {}

  /**
   * Sends with the configured fetch, else the document's (which the start-up script routes). A
   * service that cannot be reached is a `NetworkError`.
   */
  async send(url: string, init: RequestInit): Promise<Response> {
    let response: Response;
    try {
      response = await (this.config.fetchImpl ? this.config.fetchImpl(url, init) : fetch(url, init));
    } catch (error) {
      // Fetch reports a service it cannot reach as a TypeError; an abort or anything else
      // (a refusal of the shell's own) says nothing about the service.
      if (!(error instanceof TypeError)) throw error;
      this.config.onReachability?.(false);
      throw formatFetchError(error, url);
    }
    this.config.onReachability?.(true);
    return response;
  }

  url(path: string): string {
    return `${this.config.baseURL ?? ''}${API_PREFIX}${path}`;
  }

  async request<T = unknown>(method: HttpMethod, path: string, body?: unknown, options: RequestOptions = {}): Promise<T> {
    const url = this.url(path);
    let sentToken: string | undefined;
    const sendOnce = async () => {
      const headers = await this.headers(options.skipAuth, { 'Content-Type': 'application/json', ...options.headers });
      sentToken = bearerOf(headers);
      return this.send(url, { method, headers, body: body ? JSON.stringify(body) : undefined });
    };

    let response: Response;
    try {
      response = await sendOnce();
    } catch (error) {
      throw isNetworkError(error) ? error : formatFetchError(error, url);
    }
    if (response.status !== 401 || options.skipAuth) return this.parseResponse<T>(response);

    // The service answered, so it can be reached whatever navigator.onLine says.
    let retry: Response;
    try {
      await this.refreshAccessToken(sentToken);
      retry = await sendOnce();
    } catch (error) {
      if (isNetworkError(error)) throw error;
      throw await this.endSession();
    }
    return this.parseResponse<T>(retry);
  }

  get<T = unknown>(path: string, options?: RequestOptions) {
    return this.request<T>('GET', path, undefined, options);
  }

  post<T = unknown>(path: string, body?: unknown, options?: RequestOptions) {
    return this.request<T>('POST', path, body, options);
  }

  patch<T = unknown>(path: string, body?: unknown, options?: RequestOptions) {
    return this.request<T>('PATCH', path, body, options);
  }

  put<T = unknown>(path: string, body?: unknown, options?: RequestOptions) {
    return this.request<T>('PUT', path, body, options);
  }

  del<T = unknown>(path: string, options?: RequestOptions) {
    return this.request<T>('DELETE', path, undefined, options);
  }

  /**
   * Opens a Server-Sent Events stream: the body of a GET that stays open. Renews the token once
   * on a 401 as every call does; an answer that is no event stream is an `ApiError`.
   */
  async openStream(path: string, { headers = {}, signal }: { headers?: Record<string, string>; signal?: AbortSignal } = {}): Promise<ReadableStream<Uint8Array>> {
    const url = this.url(path);
    let sentToken: string | undefined;
    // An abort is the caller's own doing and passes through as it is. No cache header: outside
    // the shell it would cost a cross-origin preflight the service does not allow.
    const sendOnce = async () => {
      const all = await this.headers(false, { Accept: 'text/event-stream', ...headers });
      sentToken = bearerOf(all);
      return this.send(url, { method: 'GET', headers: all, cache: 'no-store', signal });
    };

    let response = await sendOnce();
    if (response.status === 401) {
      await response.body?.cancel().catch(() => undefined);
      try {
        await this.refreshAccessToken(sentToken);
      } catch (error) {
        if (isNetworkError(error)) throw error;
        throw await this.endSession();
      }
      response = await sendOnce();
    }
    const type = response.headers.get('Content-Type') ?? '';
    if (response.ok && response.body && /^text\/event-stream\b/i.test(type)) return response.body;
    throw await this.refusalOf(response);
  }

  /** POSTs a multipart form; the fetch layer sets the boundary, so no content type here. */
  async upload<T = unknown>(path: string, form: FormData): Promise<T> {
    const url = this.url(path);
    let sentToken: string | undefined;
    const sendOnce = async () => {
      try {
        const headers = await this.headers(false);
        sentToken = bearerOf(headers);
        return await this.send(url, { method: 'POST', headers, body: form });
      } catch (error) {
        throw isNetworkError(error) ? error : formatFetchError(error, url);
      }
    };

    const response = await sendOnce();
    if (response.status !== 401) return this.parseResponse<T>(response);
    try {
      await this.refreshAccessToken(sentToken);
    } catch (error) {
      // Network trouble says nothing about the session, so it does not end it.
      if (isNetworkError(error)) throw error;
      throw await this.endSession();
    }
    return this.parseResponse<T>(await sendOnce());
  }

  // The envelope's message when the answer has one; a body that is not one says nothing more.
  private async refusalOf(response: Response): Promise<ApiError> {
    const envelope = (await response.json().catch(() => null)) as Envelope<unknown> | null;
    const message = typeof envelope?.message === 'string' && envelope.message ? envelope.message : '请求失败';
    return new ApiError(message, typeof envelope?.code === 'number' ? envelope.code : undefined, response.status);
  }

  async parseResponse<T = unknown>(response: Response): Promise<T> {
    const envelope = (await response.json()) as Envelope<T> | null;
    if (!isSuccess(response, envelope)) {
      throw new ApiError(envelope?.message || '请求失败', envelope?.code, response.status);
    }
    return (envelope as Envelope<T>).data;
  }

  async getAccessToken(): Promise<string | null> {
    return this.readToken(ACCESS_TOKEN_KEY);
  }

  async getRefreshToken(): Promise<string | null> {
    return this.readToken(REFRESH_TOKEN_KEY);
  }

  /** The token naming the stored session: a refresh token alone is one too (the first request renews it). */
  async getSessionToken(): Promise<string | null> {
    return (await this.getAccessToken()) ?? (await this.getRefreshToken());
  }

  /**
   * The refresh token first: a pair cut in half by the end of the process is then a new refresh
   * token beside an old access token, which one renewal mends, and never a new access token beside
   * a spent refresh token, whose next use would end the session.
   */
  async setTokens(accessToken: string, refreshToken: string): Promise<void> {
    await this.config.storage.setItem(REFRESH_TOKEN_KEY, refreshToken);
    await this.config.storage.setItem(ACCESS_TOKEN_KEY, accessToken);
  }

  async clearTokens(): Promise<void> {
    await Promise.all([
      this.config.storage.removeItem(ACCESS_TOKEN_KEY),
      this.config.storage.removeItem(REFRESH_TOKEN_KEY),
    ]);
  }

  /**
   * Every caller arriving while a renewal runs waits for that same renewal. `rejectedToken` is
   * the access token the service refused, when the caller knows it.
   */
  refreshAccessToken(rejectedToken?: string): Promise<void> {
    if (!this.refreshingPromise) {
      this.refreshingPromise = this.renewOnceAcrossWindows(rejectedToken).finally(() => {
        this.refreshingPromise = null;
      });
    }
    return this.refreshingPromise;
  }

  // Windows share the stored tokens, and the service ends the session when a refresh token
  // is presented twice: so one window renews at a time, and a window that finds the stored
  // pair changed since its request was refused uses what another window got.
  private async renewOnceAcrossWindows(rejectedToken?: string): Promise<void> {
    const locks = this.config.locks === undefined ? globalThis.navigator?.locks : this.config.locks;
    if (!locks) return this.doRefresh();
    const seen = await this.getRefreshToken();
    await locks.request(RENEWAL_LOCK, async () => {
      const [access, refresh] = [await this.getAccessToken(), await this.getRefreshToken()];
      const renewedElsewhere = (refresh && refresh !== seen) || (rejectedToken && access && access !== rejectedToken);
      if (renewedElsewhere) return;
      await this.doRefresh();
    });
  }

  async doRefresh(): Promise<void> {
    const refreshToken = await this.getRefreshToken();
    if (!refreshToken) throw new Error('No refresh token');
    const response = await this.send(this.url('/auth/refresh'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refreshToken }),
    });
    const envelope = (await response.json()) as Envelope<{ accessToken?: unknown; refreshToken?: unknown }> | null;
    if (!isSuccess(response, envelope)) throw new Error(envelope?.message || '刷新失败');
    const { accessToken, refreshToken: renewed } = envelope?.data ?? {};
    // A pair that is not two texts would be stored as garbage and fail every later request.
    if (typeof accessToken !== 'string' || typeof renewed !== 'string') throw new Error('刷新失败');
    await this.setTokens(accessToken, renewed);
  }

  private async readToken(key: string): Promise<string | null> {
    const value = await this.config.storage.getItem(key);
    return typeof value === 'string' && value !== '' ? value : null;
  }

  private async headers(skipAuth: boolean | undefined, base: Record<string, string> = {}) {
    const headers = { ...base };
    if (!skipAuth) {
      const token = await this.getAccessToken();
      if (token) headers.Authorization = `Bearer ${token}`;
    }
    return headers;
  }

  /**
   * Ends the stored session as a refused renewal does: the tokens go and `onAuthError` is told.
   * Requests refused by one failed renewal end it together: one removal, one report, and no late
   * removal of tokens a new sign-in has written meanwhile.
   */
  async endSession(): Promise<ApiError> {
    if (!this.endingSession) {
      this.endingSession = this.clearTokens()
        .then(() => this.config.onAuthError?.())
        .finally(() => {
          this.endingSession = null;
        });
    }
    await this.endingSession;
    return new ApiError(SESSION_EXPIRED, 401, 401);
  }
}
