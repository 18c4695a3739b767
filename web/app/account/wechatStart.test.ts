import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, removeFakeNative } from '../../lib/testing/fakeNative';
import { envelope, stubFetch } from '../../lib/testing/fetchDouble';
import { startWechatSignIn } from './wechatStart';
import { beginWechatSignIn, endWechatSignIn, pendingWechatState } from './wechatPending';

const AUTH_URL = '/auth/wechat/auth-url?redirectUri=https%3A%2F%2Fsvc.example%2F%3F_dc%3D1&type=open';
const WECHAT_PAGE = 'https://open.weixin.qq.com/connect/qrconnect?appid=wx1&state=s-42#wechat_redirect';

const openExternalUrl = vi.fn();

beforeEach(() => {
  installFakeNative();
  openExternalUrl.mockReset().mockResolvedValue(null);
  window.electronAPI = { openExternalUrl } as never;
});

afterEach(() => {
  removeFakeNative();
  delete window.electronAPI;
  endWechatSignIn();
});

describe('startWechatSignIn', () => {
  it('asks for the page with the redirect address, records its state and opens it in the browser', async () => {
    const requests = stubFetch({ [AUTH_URL]: [() => envelope({ url: WECHAT_PAGE })] });
    await startWechatSignIn();
    expect(requests.map((r) => [r.method, r.url.replace(/^.*?\/api\/v1/, '')])).toEqual([['GET', AUTH_URL]]);
    expect(pendingWechatState()).toBe('s-42');
    expect(openExternalUrl).toHaveBeenCalledWith(WECHAT_PAGE);
  });

  it('records an empty state when the page carries none, replacing an earlier start', async () => {
    beginWechatSignIn('old');
    stubFetch({ [AUTH_URL]: [() => envelope({ url: 'https://open.weixin.qq.com/connect/qrconnect?appid=wx1' })] });
    await startWechatSignIn();
    expect(pendingWechatState()).toBe('');
  });

  it.each([
    ['the service refuses', () => envelope(null, { code: 503, message: '微信登录暂不可用', status: 503 }), '微信登录暂不可用'],
    ['the answer has no address', () => envelope({}), ''],
    ['the address is no web page', () => envelope({ url: 'file:///Applications/Calculator.app' }), ''],
    ['the address is not an address', () => envelope({ url: 'not a url' }), ''],
  ])('records and opens nothing when %s', async (_name, answer, message) => {
    stubFetch({ [AUTH_URL]: [answer] });
    await expect(startWechatSignIn()).rejects.toThrow(message);
    expect(pendingWechatState()).toBeNull();
    expect(openExternalUrl).not.toHaveBeenCalled();
  });

  it.each([
    ['nothing was pending', null],
    ['an earlier start was pending', 'old'],
  ])('a browser that cannot be opened leaves the record as it was: %s', async (_name, before) => {
    if (before !== null) beginWechatSignIn(before);
    stubFetch({ [AUTH_URL]: [() => envelope({ url: WECHAT_PAGE })] });
    openExternalUrl.mockRejectedValue(new Error('no browser'));
    await expect(startWechatSignIn()).rejects.toThrow('no browser');
    expect(pendingWechatState()).toBe(before);
  });
});
