import { describe, expect, it, vi } from 'vitest';
import { createStorage, PrefixedStorage } from './storage';

describe('PrefixedStorage', () => {
  it('stores JSON text under the prefix and reads it back', () => {
    const storage = new PrefixedStorage();
    storage.setItem('token', 'abc');
    storage.setItem('list', [1, { a: true }]);
    expect(localStorage.getItem('corvane:token')).toBe('"abc"');
    expect(storage.getItem('list')).toEqual([1, { a: true }]);
    expect(storage.getItem('missing')).toBeNull();
  });

  it('answers null for a stored text that is not JSON, logging the key', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('corvane:broken', '{not json');
    expect(new PrefixedStorage().getItem('broken')).toBeNull();
    expect(log.mock.calls[0][0]).toBe('[Storage] Failed to get item "broken":');
  });

  it('clear on the "web" storage removes only its own keys', async () => {
    localStorage.setItem('web:corvane_access_token', '"a"');
    localStorage.setItem('web:corvane_refresh_token', '"r"');
    localStorage.setItem('corvane-auth-web', '{"state":{"user":null},"version":0}');
    localStorage.setItem('corvane_device_id', 'd1');
    localStorage.setItem('webby', 'x');
    await createStorage('web').clear();
    expect(Object.keys(localStorage).sort()).toEqual(['corvane-auth-web', 'corvane_device_id', 'webby']);
  });

  it('on a full storage logs, warns, removes the old tasks value and does not throw', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    localStorage.setItem('web:tasks', '[]');
    const quota = new DOMException('full', 'QuotaExceededError');
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw quota;
    });
    expect(() => createStorage('web').sync.setItem('big', 'x')).not.toThrow();
    setItem.mockRestore();
    expect(error.mock.calls[0]).toEqual(['[Storage] Failed to set item "big":', quota]);
    expect(warn).toHaveBeenCalledWith('[Storage] LocalStorage quota exceeded, cleaning old data...');
    expect(localStorage.getItem('web:tasks')).toBeNull();
    expect(localStorage.getItem('web:big')).toBeNull();
  });

  it('another write failure is logged without cleaning up', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('web:tasks', '[]');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    createStorage('web').sync.setItem('k', 1);
    vi.restoreAllMocks();
    expect(localStorage.getItem('web:tasks')).toBe('[]');
  });
});

describe('createStorage', () => {
  it('defaults to the "corvane" namespace and answers through promises', async () => {
    const storage = createStorage();
    await storage.setItem('k', { v: 1 });
    expect(localStorage.getItem('corvane:k')).toBe('{"v":1}');
    await expect(storage.getItem('k')).resolves.toEqual({ v: 1 });
    await storage.removeItem('k');
    await expect(storage.getItem('k')).resolves.toBeNull();
  });
});
