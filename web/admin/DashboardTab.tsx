import { useEffect, useState } from 'react';
import { logger } from '../lib/logger';
import { adminApi, type AdminStats } from './adminApi';
import { roleShare } from './rules';

export function DashboardTab() {
  const [stats, setStats] = useState<AdminStats | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let live = true;
    adminApi
      .stats()
      .then((loaded) => live && setStats(loaded))
      .catch((error: unknown) => {
        logger.error('[AdminPage] load stats failed:', error);
        if (live) setFailed(true);
      });
    return () => {
      live = false;
    };
  }, []);

  if (failed) return <p className="admin__state">加载失败</p>;
  if (!stats) return <p className="admin__state">加载中...</p>;

  const figures = [
    { label: '总用户数', value: stats.totalUsers },
    { label: '今日新增', value: stats.todayNewUsers },
    { label: '今日活跃', value: stats.todayActiveUsers },
  ];
  return (
    <div className="admin-dashboard">
      <div className="admin-dashboard__figures">
        {figures.map(({ label, value }) => (
          <section key={label} className="admin-card admin-figure" aria-label={label}>
            <p className="admin-figure__label">{label}</p>
            <p className="admin-figure__value">{value}</p>
          </section>
        ))}
      </div>
      <section className="admin-card" aria-labelledby="admin-roles">
        <h2 id="admin-roles" className="admin-card__title">
          用户类型分布
        </h2>
        <ul className="admin-roles">
          {Object.entries(stats.roleDistribution).map(([role, count]) => (
            <li key={role} className="admin-roles__row">
              <span className="admin-roles__role">{role}</span>
              <span className="admin-roles__track">
                <span className="admin-roles__bar" style={{ width: `${roleShare(count, stats.totalUsers)}%` }} />
              </span>
              <span className="admin-roles__count">{count}</span>
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
