import { NavLink, Outlet } from 'react-router-dom';
import './Layout.css';

const NAV_ENTRIES = [
  { path: '/', icon: '📝', label: '任务看板' },
  { path: '/calendar', icon: '📅', label: '日历' },
  { path: '/pomodoro', icon: '⏱️', label: '番茄钟' },
  { path: '/trash', icon: '🗑️', label: '回收站' },
  { path: '/settings', icon: '⚙️', label: '设置' },
] as const;

/** The main window's frame: icon sidebar beside the scrolling page. */
export function Layout() {
  return (
    <div className="layout">
      <nav className="layout__sidebar" aria-label="主导航">
        <div className="layout__brand" title="Zorvik Corvane">
          <img src="/corvane_logo_m.png" alt="Corvane" width={40} height={40} />
          <span className="layout__brand-name">
            <span className="layout__brand-first">Zor</span>vik
          </span>
        </div>
        {NAV_ENTRIES.map(({ path, icon, label }) => (
          <NavLink key={path} to={path} end className="layout__nav" title={label} aria-label={label}>
            <span aria-hidden="true">{icon}</span>
          </NavLink>
        ))}
      </nav>
      <main className="layout__content">
        <Outlet />
      </main>
    </div>
  );
}
