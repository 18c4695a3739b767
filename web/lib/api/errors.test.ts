import { describe, expect, it, vi } from 'vitest';
import { formatFetchError } from './errors';

const URL_TEXT = 'https://svc.example/api/v1/x';

describe('formatFetchError', () => {
  it.each<[string, () => unknown, string]>([
    ['a text', () => 'refused by scope', 'Network error: refused by scope (https://svc.example/api/v1/x)'],
    ['a number', () => 42, 'Network error: 42 (https://svc.example/api/v1/x)'],
    ['an object', () => ({ reason: 'dns' }), 'Network error: {"reason":"dns"} (https://svc.example/api/v1/x)'],
    [
      'an object that cannot be stringified',
      () => {
        const cyclic: Record<string, unknown> = {};
        cyclic.self = cyclic;
        return cyclic;
      },
      'Network error: [object Object] (https://svc.example/api/v1/x)',
    ],
  ])('takes the detail of %s', (_name, make, expected) => {
    expect(formatFetchError(make(), URL_TEXT).message).toBe(expected);
  });

  it('appends the own properties of an error object', () => {
    const error = Object.assign(new TypeError('Failed to fetch'), { cause: 'dns' });
    const message = formatFetchError(error, URL_TEXT).message;
    expect(message.startsWith('Network error: Failed to fetch | raw={')).toBe(true);
    expect(message.endsWith(` (${URL_TEXT})`)).toBe(true);
    const raw = JSON.parse(message.slice(message.indexOf('raw=') + 4, message.lastIndexOf(' (')));
    expect(raw).toMatchObject({ message: 'Failed to fetch', cause: 'dns' });
  });

  it.each([
    ['only an empty message: no raw part', { message: '' }, `Network error: Error (${URL_TEXT})`],
    [
      'an empty message and name',
      { message: '', name: '' },
      `Network error: Unknown error | raw={"message":"","name":""} (${URL_TEXT})`,
    ],
  ])('an error with %s', (_name, fields, expected) => {
    const error = new Error();
    delete (error as { stack?: string }).stack;
    Object.assign(error, fields);
    expect(formatFetchError(error, URL_TEXT).message).toBe(expected);
  });

  it('keeps the detail when the own properties cannot be stringified', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const error = new Error('boom');
    Object.defineProperty(error, 'loop', { enumerable: true, get: () => BigInt(1) });
    expect(formatFetchError(error, URL_TEXT).message).toBe(`Network error: boom (${URL_TEXT})`);
    expect(log.mock.calls[0][0]).toBe('[ApiClient] formatFetchError JSON stringify failed:');
  });
});
