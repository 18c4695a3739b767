import { Suspense, useEffect, useRef, useState, type CSSProperties } from 'react';
import { createPortal } from 'react-dom';
import { useAuthStore } from '../../lib/account/authStore';
import { cn } from '../../lib/cn';
import { lazyNamed } from '../lazyNamed';
import { followSignedInUser, useNotificationCenterStore } from './notificationCenterStore';
import { hasNotifications } from './notificationUser';
import './NotificationCenter.css';

// Loaded when the bell is first opened; a note's window never needs it.
const NotificationPanel = lazyNamed(() => import('./NotificationPanel'), 'NotificationPanel');

const PANEL_GAP = 8;
// The panel may take 70 % of the height; it starts at the bell unless that would push it off the window.
const PANEL_HEIGHT_SHARE = 0.7;

/** The badge text: the count, capped at "99+"; none at 0. */
function badgeText(unreadCount: number): string | null {
  if (unreadCount <= 0) return null;
  return unreadCount > 99 ? '99+' : String(unreadCount);
}

// Fixed to the window and drawn in the body, so no scrolling or clipping ancestor can cut it.
function panelPlacement(bell: HTMLElement): CSSProperties {
  const rect = bell.getBoundingClientRect();
  const lowestTop = window.innerHeight * (1 - PANEL_HEIGHT_SHARE) - PANEL_GAP;
  return { left: rect.right + PANEL_GAP, top: Math.max(PANEL_GAP, Math.min(rect.top, lowestTop)) };
}

/** The bell in the sidebar with its unread badge and drop-down panel. */
export function NotificationCenter() {
  const active = useAuthStore((s) => hasNotifications(s.user));
  const unreadCount = useNotificationCenterStore((s) => s.unreadCount);
  const [placement, setPlacement] = useState<CSSProperties | null>(null);
  const bell = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const open = placement !== null;

  useEffect(followSignedInUser, []);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (bell.current?.contains(target) || panel.current?.contains(target)) return;
      setPlacement(null);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      setPlacement(null);
      bell.current?.focus();
    };
    const onResize = () => {
      if (bell.current) setPlacement(panelPlacement(bell.current));
    };
    document.addEventListener('mousedown', onPress);
    document.addEventListener('keydown', onKey);
    window.addEventListener('resize', onResize);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
      window.removeEventListener('resize', onResize);
    };
  }, [open]);

  // A guest's bell only opens: the panel then just invites to sign in.
  const onBell = () => {
    if (active && open) {
      setPlacement(null);
      return;
    }
    if (open || !bell.current) return;
    setPlacement(panelPlacement(bell.current));
    void useNotificationCenterStore.getState().load();
  };

  const badge = active ? badgeText(unreadCount) : null;
  return (
    <>
      <button
        ref={bell}
        type="button"
        className={cn('notification-bell', { 'notification-bell--open': open })}
        // The count is part of the name, as it is of what a sighted user reads.
        aria-label={badge ? `通知 ${badge} 条未读` : '通知'}
        title="通知"
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={onBell}
      >
        <span aria-hidden="true">🔔</span>
        {badge && <span className="notification-bell__badge">{badge}</span>}
      </button>
      {placement &&
        createPortal(
          <Suspense fallback={null}>
            <NotificationPanel ref={panel} active={active} style={placement} />
          </Suspense>,
          document.body,
        )}
    </>
  );
}
