import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { envelope, fetchDouble, type SentRequest } from '../testing/fetchDouble';
import { FAKE_DEVICE, installFakeNative, removeFakeNative } from '../testing/fakeNative';
import { authApi } from './authApi';
import { nameFromShell, nameFromUserAgent, shownDeviceName } from './deviceName';

const CHROME_WINDOWS =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36';
const EDGE = `${CHROME_WINDOWS} Edg/126.0.0.0`;
const FIREFOX_LINUX = 'Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0';
const SAFARI_MAC =
  'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15';
const IPHONE =
  'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1';
const ANDROID =
  'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Mobile Safari/537.36';
const DESKTOP_VIEW =
  'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36';
const SHELL_NAME = 'Zorvik Corvane · Debian GNU/Linux 12 (bookworm) · desk-7';

describe('reading a name', () => {
  it.each([
    [CHROME_WINDOWS, 'Zorvik Corvane · Chrome 浏览器 · Windows'],
    [EDGE, 'Zorvik Corvane · Edge 浏览器 · Windows'],
    [FIREFOX_LINUX, 'Zorvik Corvane · Firefox 浏览器 · Linux'],
    [SAFARI_MAC, 'Zorvik Corvane · Safari 浏览器 · macOS'],
    [IPHONE, 'Zorvik Corvane · Safari 浏览器 · iOS'],
    [ANDROID, 'Zorvik Corvane · Chrome 浏览器 · Android'],
    [DESKTOP_VIEW, 'Zorvik Corvane · 桌面端 · Linux'],
    ['', 'Zorvik Corvane · 浏览器'],
  ])('the agent %j is %s', (agent, name) => {
    expect(nameFromUserAgent(agent)).toBe(name);
  });

  it.each<[unknown, string | null]>([
    [FAKE_DEVICE, SHELL_NAME],
    [{ os: ' macOS 14.5 ', host: '' }, 'Zorvik Corvane · macOS 14.5'],
    [{ product: 'Zorvik Corvane', os: '', host: '' }, null],
    [null, null],
    ['Debian', null],
  ])('the shell\'s description %j is %s', (description, name) => {
    expect(nameFromShell(description)).toBe(name);
  });

  it.each([
    // What the desktop app's HTTP client sent before it named itself.
    ['Mozilla/5.0', 'Zorvik Corvane · 桌面端'],
    [FIREFOX_LINUX, 'Zorvik Corvane · Firefox 浏览器 · Linux'],
    [SHELL_NAME, SHELL_NAME],
    ['张三的 Mac', '张三的 Mac'],
    ['', ''],
  ])('the device list shows the stored %j as %j', (stored, shown) => {
    expect(shownDeviceName(stored)).toBe(shown);
  });
});

describe('the sign-in header', () => {
  let requests: SentRequest[];
  beforeEach(() => {
    const double = fetchDouble(() => envelope({}));
    requests = double.requests;
    vi.stubGlobal('fetch', double.fetch);
    removeFakeNative();
  });
  afterEach(() => removeFakeNative());

  const everySignIn = async () => {
    await authApi.guest('d1');
    await authApi.emailLogin('a@b.c', '123456', 'd1');
    await authApi.passwordLogin('a@b.c', 'secret', 'd1');
    await authApi.wechat('wx', 'd1');
  };
  const namesSent = () => requests.map((r) => r.headers['x-device-name']);

  it('names the shell\'s machine on every sign-in, percent-encoded, asking the shell once', async () => {
    const fake = installFakeNative({ describe_device: FAKE_DEVICE });
    await everySignIn();
    expect(namesSent().map((name) => decodeURIComponent(name))).toEqual(Array(4).fill(SHELL_NAME));
    // Only ASCII reaches the header: a raw "·" would make fetch throw.
    expect(namesSent().every((name) => /^[\x21-\x7e]+$/.test(name))).toBe(true);
    expect(fake.calls.filter((call) => call.name === 'describe_device')).toHaveLength(1);
  });

  it.each([
    ['a plain browser', () => removeFakeNative()],
    ['a shell without the command', () => installFakeNative({ describe_device: new Error('command describe_device not found') })],
    ['a shell that says nothing', () => installFakeNative({ describe_device: null })],
  ])('in %s names the browser', async (_where, setUp) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    setUp();
    await authApi.guest('d1');
    expect(decodeURIComponent(namesSent()[0])).toBe(nameFromUserAgent(navigator.userAgent));
    expect(decodeURIComponent(namesSent()[0])).toBe('Zorvik Corvane · 浏览器');
  });

  it('goes with sign-ins only', async () => {
    installFakeNative();
    await authApi.sendEmailCode('a@b.c');
    await authApi.setPassword('a@b.c', '123456', 'secret');
    await authApi.resetPassword('a@b.c', '123456', 'secret');
    await authApi.getSessions();
    expect(namesSent()).toEqual([undefined, undefined, undefined, undefined]);
  });
});
