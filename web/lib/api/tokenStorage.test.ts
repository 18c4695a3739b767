import { describe, expect, it, vi } from 'vitest';
import { SecretTokenStorage } from './tokenStorage';

/** A credential store behind the shell's two secret commands, failing when told to. */
function shell(options: { failReads?: boolean; failWrites?: boolean } = {}) {
  const secrets = new Map<string, string>();
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    const key = String(args.key);
    if (command === 'read_secret') {
      if (options.failReads) throw 'no secret service';
      return secrets.get(key) ?? null;
    }
    if (command === 'write_secret') {
      if (options.failWrites) throw 'no secret service';
      if (args.value === null) secrets.delete(key);
      else secrets.set(key, String(args.value));
      return null;
    }
    throw `unknown command ${command}`;
  });
  return { invoke, secrets };
}

describe('SecretTokenStorage', () => {
  it('keeps values as JSON text in the credential store, never in local storage', async () => {
    const { invoke, secrets } = shell();
    const storage = new SecretTokenStorage({ invoke });
    await storage.setItem('corvane_access_token', 'tok-1');
    expect(secrets.get('corvane_access_token')).toBe('"tok-1"');
    await expect(storage.getItem('corvane_access_token')).resolves.toBe('tok-1');
    await storage.removeItem('corvane_access_token');
    expect(secrets.has('corvane_access_token')).toBe(false);
    expect(localStorage.length).toBe(0);
  });

  it('answers null for a missing secret', async () => {
    await expect(new SecretTokenStorage(shell()).getItem('corvane_refresh_token')).resolves.toBeNull();
  });

  it.each([
    ['reads', { failReads: true }],
    ['writes', { failWrites: true }],
  ])('keeps tokens in memory for the run when %s fail, logging no value', async (_name, failures) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const storage = new SecretTokenStorage(shell(failures));
    await storage.getItem('corvane_access_token');
    await storage.setItem('corvane_access_token', 'tok-secret');
    await expect(storage.getItem('corvane_access_token')).resolves.toBe('tok-secret');
    await storage.clear();
    await expect(storage.getItem('corvane_access_token')).resolves.toBeNull();
    expect(localStorage.length).toBe(0);
    expect(JSON.stringify(log.mock.calls)).not.toContain('tok-secret');
  });

  it('reads an unreadable stored text as null and logs only its key', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = shell();
    fake.secrets.set('corvane_access_token', 'not-json-secret');
    await expect(new SecretTokenStorage(fake).getItem('corvane_access_token')).resolves.toBeNull();
    expect(JSON.stringify(log.mock.calls)).not.toContain('not-json-secret');
  });

  it('clear removes every key it has seen', async () => {
    const fake = shell();
    const storage = new SecretTokenStorage(fake);
    await storage.setItem('corvane_access_token', 'a');
    await storage.setItem('corvane_refresh_token', 'r');
    await storage.clear();
    expect(fake.secrets.size).toBe(0);
  });
});
