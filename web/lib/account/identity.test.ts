import { describe, expect, it, vi } from 'vitest';
import { resolveAvatarUrl } from './avatar';
import { getDeviceId } from './deviceId';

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

describe('getDeviceId', () => {
  it('creates one id, stores it as plain text and answers it from then on', () => {
    const id = getDeviceId();
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(localStorage.getItem('corvane_device_id')).toBe(id);
    expect(getDeviceId()).toBe(id);
  });

  it('uses time and randomness without random UUIDs', () => {
    vi.stubGlobal('crypto', {});
    expect(getDeviceId()).toMatch(/^[0-9a-z]+-[0-9a-z]{7}$/);
  });

  it('gives a temporary id and stores nothing without local storage', () => {
    const blocked = vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const id = getDeviceId();
    blocked.mockRestore();
    expect(id).toMatch(/^tmp-[0-9a-z]+-[0-9a-z]{7}$/);
    expect(localStorage.length).toBe(0);
  });
});
