import { describe, expect, it, vi } from 'vitest';
import { resolveAvatarUrl } from './avatar';
import { clientState } from '../clientState/clientState';
import { forgetDeviceId, getDeviceId, keepDeviceId } from './deviceId';

const BASE = 'https://corvane.example';

describe('resolveAvatarUrl', () => {
  it.each([
    [null, null],
    [undefined, null],
    ['', ''],
    ['👤', '👤'],
    ['https://cdn.example/a.png', 'https://cdn.example/a.png'],
    ['http://cdn.example/a.png', 'http://cdn.example/a.png'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['uploads/a.jpg', `${BASE}/uploads/a.jpg`],
    ['/uploads/a.jpg', `${BASE}/uploads/a.jpg`],
    ['a.jpg', `${BASE}/a.jpg`],
  ])('%s → %s', (avatar, expected) => {
    expect(resolveAvatarUrl(avatar, BASE)).toBe(expected);
  });
});

describe('the device id', () => {
  const stored = async () => (await clientState().load()).records.deviceId;

  it('is made once, kept in the client state and answered from then on', async () => {
    const id = getDeviceId();
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(getDeviceId()).toBe(id);
    await vi.waitFor(async () => expect(await stored()).toBe(id));
  });

  it('uses time and randomness without random UUIDs', () => {
    vi.stubGlobal('crypto', {});
    expect(getDeviceId()).toMatch(/^[0-9a-z]+-[0-9a-z]{7}$/);
  });

  it('is kept before it is answered at start, and a second window takes the first one kept', async () => {
    const first = await keepDeviceId(null);
    expect(await stored()).toBe(first);
    forgetDeviceId();
    await expect(keepDeviceId(null)).resolves.toBe(first);
    expect(getDeviceId()).toBe(first);
  });

  it('takes the stored one as it is', async () => {
    await expect(keepDeviceId('dev-1')).resolves.toBe('dev-1');
    expect(getDeviceId()).toBe('dev-1');
  });
});
