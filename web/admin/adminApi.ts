import { api } from '../lib/api/client';

export interface AdminStats {
  totalUsers: number;
  todayNewUsers: number;
  todayActiveUsers: number;
  roleDistribution: Record<string, number>;
}

export interface AdminUser {
  id: string;
  nickname: string | null;
  email: string | null;
  role: string;
  createdAt: string;
  activeDays: number;
  maxStreak: number;
  taskCreated: number;
  taskCompleted: number;
  pomodoroCount: number;
  deviceCount: number;
  hasPassword: boolean;
}

export type LegalType = 'privacy' | 'terms';

export interface LegalDocument {
  id: string;
  type: LegalType;
  version: string;
  content: string;
  isActive: boolean;
  createdAt: string;
}

export interface Provider {
  id: string;
  name: string;
  provider: string;
  baseUrl: string;
  /** Masked by the service: "****" and the last four characters. */
  apiKey: string;
  model: string;
  temperature?: number | null;
  maxTokens?: number | null;
  isDefault: boolean;
  isActive: boolean;
}

export type ProviderKind = 'ai' | 'speech';

const providersPath = (kind: ProviderKind) => `/admin/${kind}/providers`;

export const adminApi = {
  stats: () => api.get<AdminStats>('/admin/stats'),
  users: (page: number, pageSize: number, search: string) => {
    const query = new URLSearchParams({ page: String(page), pageSize: String(pageSize) });
    if (search) query.set('search', search);
    return api.get<{ list: AdminUser[]; total: number }>(`/admin/users?${query.toString()}`);
  },
  legal: () => api.get<LegalDocument[]>('/admin/legal'),
  createLegal: (type: LegalType, content: string, version: string) =>
    api.post<LegalDocument>('/admin/legal', { type, content, version }),
  activateLegal: (id: string) => api.put<LegalDocument>(`/admin/legal/${id}`, { isActive: true }),
  deleteLegal: (id: string) => api.del(`/admin/legal/${id}`),
  providers: (kind: ProviderKind) => api.get<Provider[]>(providersPath(kind)),
  createProvider: (kind: ProviderKind, body: Record<string, unknown>) =>
    api.post<Provider>(providersPath(kind), body),
  updateProvider: (kind: ProviderKind, id: string, body: Record<string, unknown>) =>
    api.put<Provider>(`${providersPath(kind)}/${id}`, body),
  setDefaultProvider: (kind: ProviderKind, id: string) => api.post(`${providersPath(kind)}/${id}/default`),
};
