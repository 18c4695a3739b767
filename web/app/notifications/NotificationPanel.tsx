import type { CSSProperties, Ref } from 'react';
import type { ServiceNotification } from '../../lib/api/notificationApi';
import { cn } from '../../lib/cn';
import { useNotificationCenterStore } from './notificationCenterStore';

const TIME_FORMAT = new Intl.DateTimeFormat('zh-CN', { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });

/** The entry's time as "1月5日 09:07"; a text that is no time is shown as it came. */
function formatNotificationTime(createdAt: string): string {
  const date = new Date(createdAt);
  return Number.isNaN(date.getTime()) ? createdAt : TIME_FORMAT.format(date);
}

const center = () => useNotificationCenterStore.getState();

function NotificationEntry({ notification }: { notification: ServiceNotification }) {
  const { id, title, body, isRead, createdAt } = notification;
  const content = (
    <>
      <span className="notification-entry__title">
        {!isRead && <span className="notification-entry__dot" aria-hidden="true" />}
        {title}
      </span>
      {body && <span className="notification-entry__body">{body}</span>}
      <time className="notification-entry__time" dateTime={createdAt}>
        {formatNotificationTime(createdAt)}
      </time>
    </>
  );
  return (
    <li className={cn('notification-entry', { 'notification-entry--unread': !isRead })}>
      {isRead ? (
        <div className="notification-entry__main">{content}</div>
      ) : (
        <button type="button" className="notification-entry__main" onClick={() => void center().markAsRead(id)}>
          {content}
        </button>
      )}
      {/* A sibling of the entry's button, so deleting is never also a click on the entry. */}
      <button
        type="button"
        className="notification-entry__delete"
        title="删除"
        aria-label="删除"
        onClick={() => void center().deleteNotification(id)}
      >
        ×
      </button>
    </li>
  );
}

function PanelState({ icon, text }: { icon: string; text?: string }) {
  return (
    <div className="notification-panel__state">
      <span className="notification-panel__state-icon" aria-hidden="true">
        {icon}
      </span>
      {text && <span>{text}</span>}
    </div>
  );
}

function PanelBody({ active }: { active: boolean }) {
  const notifications = useNotificationCenterStore((s) => s.notifications);
  const isLoading = useNotificationCenterStore((s) => s.isLoading);
  const error = useNotificationCenterStore((s) => s.error);
  if (!active) return <PanelState icon="👤" text="登录后查看通知" />;
  if (isLoading) {
    return (
      <div className="notification-panel__state" role="status" aria-label="加载中">
        <span className="notification-panel__spinner" />
      </div>
    );
  }
  if (error) return <PanelState icon="⚠️" text={error} />;
  if (notifications.length === 0) return <PanelState icon="🔔" text="暂无通知" />;
  return (
    <ul className="notification-panel__list">
      {notifications.map((notification) => (
        <NotificationEntry key={notification.id} notification={notification} />
      ))}
    </ul>
  );
}

interface NotificationPanelProps {
  active: boolean;
  style: CSSProperties;
  ref: Ref<HTMLDivElement>;
}

/** The drop-down beside the bell: header with the bulk actions, then one body state. */
export function NotificationPanel({ active, style, ref }: NotificationPanelProps) {
  const unreadCount = useNotificationCenterStore((s) => s.unreadCount);
  const hasEntries = useNotificationCenterStore((s) => s.notifications.length > 0);
  return (
    <div ref={ref} className="notification-panel" role="dialog" aria-label="通知" style={style}>
      <div className="notification-panel__header">
        <h2 className="notification-panel__title">
          通知
          {unreadCount > 0 && <span className="notification-panel__count">({unreadCount})</span>}
        </h2>
        {unreadCount > 0 && (
          <button type="button" className="notification-panel__action" onClick={() => void center().markAsRead()}>
            全部已读
          </button>
        )}
        {hasEntries && (
          <button
            type="button"
            className="notification-panel__action notification-panel__action--danger"
            title="清空全部"
            onClick={() => void center().deleteNotification()}
          >
            清空
          </button>
        )}
      </div>
      <div className="notification-panel__body">
        <PanelBody active={active} />
      </div>
    </div>
  );
}
