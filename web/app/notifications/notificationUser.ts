import type { User } from '../../lib/api/userApi';

/** Guests have no notifications; only a signed-in account does. */
export function hasNotifications(user: User | null): user is User {
  return user !== null && user.role !== 'GUEST';
}
