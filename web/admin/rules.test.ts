import { describe, expect, it } from 'vitest';
import { canOpenAdmin, nextVersion, pageCount, providerBody, roleShare, userInitial } from './rules';

describe('nextVersion', () => {
  it.each([
    ['1.0', '1.1'],
    ['1.9', '1.10'],
    ['2.10', '2.11'],
    ['v1.3', 'v1.4'],
    ['1.0.0', '1.0.0'],
    ['1', '1'],
    ['1.x', '1.x'],
    ['1.', '1.'],
    ['', ''],
  ])('%s steps to %s', (version, next) => {
    expect(nextVersion(version)).toBe(next);
  });
});

describe('canOpenAdmin', () => {
  it.each([
    [null, false],
    [undefined, false],
    [{ role: 'GUEST' }, false],
    [{ role: 'USER' }, false],
    [{ role: 'admin' }, false],
    [{ role: 'ADMIN' }, true],
  ])('%j → %s', (user, allowed) => {
    expect(canOpenAdmin(user)).toBe(allowed);
  });
});

describe('figures and table helpers', () => {
  it('gives each role its share of all users, and nothing without users', () => {
    expect(roleShare(1, 4)).toBe(25);
    expect(roleShare(0, 0)).toBe(0);
  });

  it('rounds the page count up', () => {
    expect([0, 1, 20, 21, 45].map((total) => pageCount(total))).toEqual([0, 1, 1, 2, 3]);
  });

  it('takes the disc letter from the nickname, the e-mail, or "?"', () => {
    expect(userInitial({ nickname: 'ann', email: 'x@y.z' })).toBe('A');
    expect(userInitial({ nickname: '', email: 'bob@y.z' })).toBe('B');
    expect(userInitial({ nickname: null, email: null })).toBe('?');
    expect(userInitial({ nickname: '😀ok' })).toBe('😀');
  });
});

describe('providerBody', () => {
  const values = {
    name: ' OpenAI ',
    provider: 'openai',
    baseUrl: 'https://api.openai.com/v1',
    apiKey: 'sk-1',
    model: 'gpt-4',
    temperature: '0.7',
    maxTokens: '4096',
  };

  it('sends the numbers as numbers', () => {
    expect(providerBody(values, true)).toEqual({
      name: 'OpenAI',
      provider: 'openai',
      baseUrl: 'https://api.openai.com/v1',
      apiKey: 'sk-1',
      model: 'gpt-4',
      temperature: 0.7,
      maxTokens: 4096,
    });
  });

  it('leaves out empty numbers, the numbers of speech providers, and an untyped key', () => {
    const body = providerBody({ ...values, apiKey: '', temperature: '', maxTokens: ' ' }, true);
    expect(body).not.toHaveProperty('temperature');
    expect(body).not.toHaveProperty('maxTokens');
    expect(body).not.toHaveProperty('apiKey');
    expect(providerBody(values, false)).not.toHaveProperty('temperature');
  });
});
