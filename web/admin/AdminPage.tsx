import { useState } from 'react';
import { Link, Navigate, useNavigate } from 'react-router-dom';
import { Button } from '../components/Button';
import { useAuthStore } from '../lib/account/authStore';
import { cn } from '../lib/cn';
import { DashboardTab } from './DashboardTab';
import { LegalTab } from './LegalTab';
import { ProvidersTab } from './ProvidersTab';
import { canOpenAdmin } from './rules';
import { UsersTab } from './UsersTab';
import './AdminPage.css';

const TABS = [
  { key: 'dashboard', label: '数据概览' },
  { key: 'users', label: '用户管理' },
  { key: 'legal', label: '隐私文件' },
  { key: 'providers', label: 'AI 模型' },
] as const;

type TabKey = (typeof TABS)[number]['key'];

/** The operators' console: usage figures, users, legal documents and model providers. */
export function AdminPage() {
  const user = useAuthStore((s) => s.user);
  const navigate = useNavigate();
  const [tab, setTab] = useState<TabKey>('dashboard');

  if (!canOpenAdmin(user)) return <Navigate to="/" replace />;

  const signOut = () => {
    navigate('/');
    void useAuthStore.getState().logout();
  };

  return (
    <div className="admin">
      <header className="admin__header">
        <div className="admin__heading">
          {/* The console has no sidebar: without this the only way out would be signing out. */}
          <Link to="/" className="admin__back">
            <span aria-hidden="true">←</span>返回应用
          </Link>
          <h1 className="admin__title">Corvane 运营后台</h1>
        </div>
        <div className="admin__account">
          {user?.email && <span className="admin__badge">{user.email}</span>}
          <Button size="sm" variant="outline" onClick={signOut}>
            退出登录
          </Button>
        </div>
      </header>
      <div className="admin__tabs" role="tablist">
        {TABS.map(({ key, label }) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={tab === key}
            className={cn('admin__tab', { 'admin__tab--active': tab === key })}
            onClick={() => setTab(key)}
          >
            {label}
          </button>
        ))}
      </div>
      <main className="admin__body" role="tabpanel">
        {tab === 'dashboard' && <DashboardTab />}
        {tab === 'users' && <UsersTab />}
        {tab === 'legal' && <LegalTab />}
        {tab === 'providers' && <ProvidersTab />}
      </main>
    </div>
  );
}
