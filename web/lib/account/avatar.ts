import { serviceBaseUrl } from '../config';

/**
 * An avatar as the UI can show it: emoji, data and absolute URLs unchanged, a path on the
 * service's web site made absolute.
 */
export function resolveAvatarUrl(avatar: string | null | undefined, baseUrl = serviceBaseUrl()): string | null {
  if (avatar === null || avatar === undefined) return null;
  if (avatar === '') return '';
  if (/^(https?:\/\/|data:)/.test(avatar)) return avatar;
  if (!avatar.includes('/') && !avatar.includes('.')) return avatar;
  return `${baseUrl}${avatar.startsWith('/') ? '' : '/'}${avatar}`;
}
