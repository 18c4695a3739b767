// The console's pure rules: no React, no service.

export const USERS_PAGE_SIZE = 20;

/** Only a signed-in administrator may see the console. */
export function canOpenAdmin(user: { role?: string } | null | undefined): boolean {
  return user?.role === 'ADMIN';
}

/**
 * The version suggested after saving: "a.b" steps its second part as a number ("1.9" becomes
 * "1.10"); any other form stays as typed.
 */
export function nextVersion(version: string): string {
  const parts = version.split('.');
  if (parts.length !== 2) return version;
  const minor = Number(parts[1]);
  if (parts[1].trim() === '' || !Number.isFinite(minor)) return version;
  return `${parts[0]}.${minor + 1}`;
}

/** A role's share of all users in percent, 0 when there are none. */
export function roleShare(count: number, total: number): number {
  return total > 0 ? (count / total) * 100 : 0;
}

export function pageCount(total: number, pageSize = USERS_PAGE_SIZE): number {
  return Math.ceil(total / pageSize);
}

/** The letter of the user disc: the nickname's first character, else the e-mail's, else "?". */
export function userInitial(user: { nickname?: string | null; email?: string | null }): string {
  const source = user.nickname || user.email || '?';
  return Array.from(source)[0].toUpperCase();
}

export interface ProviderFormValues {
  name: string;
  provider: string;
  baseUrl: string;
  apiKey: string;
  model: string;
  /** Text of the number fields; empty leaves the number out. */
  temperature: string;
  maxTokens: string;
}

/**
 * The body saved for a provider form. The API key is left out when editing without typing a
 * new one: the service keeps the stored key, which it only ever answers masked.
 */
export function providerBody(values: ProviderFormValues, withNumbers: boolean): Record<string, unknown> {
  const body: Record<string, unknown> = {
    name: values.name.trim(),
    provider: values.provider,
    baseUrl: values.baseUrl.trim(),
    model: values.model.trim(),
  };
  if (values.apiKey !== '') body.apiKey = values.apiKey;
  if (withNumbers) {
    if (values.temperature.trim() !== '') body.temperature = parseFloat(values.temperature);
    if (values.maxTokens.trim() !== '') body.maxTokens = parseInt(values.maxTokens, 10);
  }
  return body;
}
