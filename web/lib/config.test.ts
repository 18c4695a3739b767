import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, removeFakeNative } from '../lib/testing/fakeNative';

afterEach(removeFakeNative);

describe('serviceBaseUrl', () => {
  it.each([
    ['the shell value first', 'https://svc.example/', 'https://build.example', 'https://svc.example'],
    ['the build value without a shell', undefined, 'https://build.example/', 'https://build.example'],
    ['the local service when the build gives none', undefined, '', 'http://127.0.0.1:8787'],
  ])('takes %s', async (_name, shellUrl, buildUrl, expected) => {
    vi.stubEnv('VITE_CORVANE_SERVICE_URL', buildUrl);
    if (shellUrl) installFakeNative().native.serviceUrl = shellUrl;
    vi.resetModules();
    const { serviceBaseUrl } = await import('./config');
    expect(serviceBaseUrl()).toBe(expected);
  });
});
