import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { Link, Outlet, useLocation } from 'react-router-dom';
import { useAuthStore } from '../lib/account/authStore';
import { cn } from '../lib/cn';
import { ADMIN_ENTRY, isNavActive, MAIN_ENTRIES, SECONDARY_ENTRIES, type NavEntry } from './navigation';
import './Layout.css';

function NavItem({ entry, admin = false }: { entry: NavEntry; admin?: boolean }) {
  const { pathname } = useLocation();
  const active = isNavActive(entry.path, pathname);
  return (
    <Link
      to={entry.path}
      className={cn('layout__nav', { 'layout__nav--active': active, 'layout__nav--admin': admin })}
      title={entry.label}
      aria-label={entry.label}
      aria-current={active ? 'page' : undefined}
      data-label={entry.label}
    >
      <span aria-hidden="true">{entry.icon}</span>
    </Link>
  );
}

interface LayoutProps {
  /** The notification bell, which belongs to the app layer. */
  bell?: ReactNode;
}

/** The main window's frame: icon sidebar beside the scrolling page. */
export function Layout({ bell }: LayoutProps) {
  const isAdmin = useAuthStore((s) => s.user?.role === 'ADMIN');
  const { pathname } = useLocation();
  const content = useRef<HTMLElement>(null);
  // Every page shares this scroller: a new page starts at its top instead of where the last one
  // was left (its header cut off). Changes within a page keep their place.
  useLayoutEffect(() => {
    if (!content.current) return;
    content.current.scrollTop = 0;
    content.current.scrollLeft = 0;
  }, [pathname]);
  return (
    <div className="layout">
      <nav className="layout__sidebar" aria-label="主导航">
        <div className="layout__brand" title="Zorvik Corvane">
          <img src="/corvane_logo_m.png" alt="Corvane" width={40} height={40} />
          <span className="layout__brand-name">
            <span className="layout__brand-first">Zor</span>
            <span className="layout__brand-second">vik</span>
          </span>
        </div>
        <div className="layout__bell">{bell}</div>
        <div className="layout__group">
          {MAIN_ENTRIES.map((entry) => (
            <NavItem key={entry.path} entry={entry} />
          ))}
        </div>
        <div className="layout__divider" role="separator" />
        <div className="layout__group">
          {SECONDARY_ENTRIES.map((entry) => (
            <NavItem key={entry.path} entry={entry} />
          ))}
        </div>
        <div className="layout__spacer" />
        {isAdmin && <NavItem entry={ADMIN_ENTRY} admin />}
      </nav>
      <main className="layout__content" ref={content}>
        <Outlet />
      </main>
    </div>
  );
}
