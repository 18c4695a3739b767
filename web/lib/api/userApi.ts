import { api } from './client';

export interface User {
  id: string;
  /** "GUEST" for a guest, "ADMIN" for an administrator, anything else for an ordinary account. */
  role: string;
  email?: string | null;
  nickname?: string | null;
  avatar?: string | null;
  hasPassword?: boolean;
  /** Only on a guest made without the service. */
  deviceId?: string;
}

export type ProfileChanges = Partial<Pick<User, 'nickname' | 'avatar'>>;

export const userApi = {
  me: () => api.get<User>('/users/me'),
  update: (changes: ProfileChanges) => api.patch<Partial<User>>('/users/me', changes),
  uploadAvatar: (image: Blob) => {
    const form = new FormData();
    form.append('avatar', image, 'avatar.jpg');
    return api.upload<{ avatarUrl: string }>('/users/me/avatar', form);
  },
};
