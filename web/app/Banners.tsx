import { useAuthStore } from '../lib/account/authStore';
import { cn } from '../lib/cn';
import { useOfflineQueue } from '../lib/offline/queue';
import { useTaskStore } from '../tasks/taskStore';
import { useOnlineStatus } from './onlineStatus';
import './Banners.css';

// From this many live tasks on, the guest is urged more strongly to sign in.
const GUEST_TASKS_WARNING = 3;

interface BannersProps {
  /** A note: a few hundred pixels, dragged by its top strip. */
  compact?: boolean;
  initError: string | null;
  onOpenLogin(): void;
  onOpenSetPassword(): void;
  onRetryInit(): void;
}

function GuestBanner({ onOpenLogin }: { onOpenLogin(): void }) {
  const liveTasks = useTaskStore((s) => s.tasks.filter((task) => !task.deletedAt).length);
  const urgent = liveTasks >= GUEST_TASKS_WARNING;
  return (
    <div className="banner banner--guest" role="status">
      <span>{GUEST_TEXT}</span>
      <button type="button" className={cn('banner__action', { 'banner__action--bounce': urgent })} onClick={onOpenLogin}>
        {urgent ? '⚠️ 登录同步' : '登录同步'}
      </button>
    </div>
  );
}

const GUEST_TEXT = '当前为游客模式，数据仅保存在本地';

/**
 * The status banners under the title bar, in their fixed order. A note shows them compact
 * under its page, so the strip it is dragged by stays free, and the guest state only as a chip.
 */
export function Banners({ compact = false, initError, onOpenLogin, onOpenSetPassword, onRetryInit }: BannersProps) {
  const isGuest = useAuthStore((s) => s.user?.role === 'GUEST');
  const showPasswordBanner = useAuthStore((s) => s.showPasswordBanner);
  const dismissPasswordBanner = useAuthStore((s) => s.dismissPasswordBanner);
  const queueOffline = useOfflineQueue((s) => s.isOffline);
  const syncError = useTaskStore((s) => s.syncError ?? s.refusedChanges);
  const clearSyncError = useTaskStore((s) => s.clearSyncError);
  const { showOffline, showOnline } = useOnlineStatus();

  const banners = (
    <>
      {isGuest && !compact && <GuestBanner onOpenLogin={onOpenLogin} />}
      {(queueOffline || showOffline) && (
        <div className="banner banner--offline" role="status">
          网络已断开，操作将在恢复后同步
        </div>
      )}
      {showOnline && (
        <div className="banner banner--online" role="status">
          网络已恢复
        </div>
      )}
      {syncError && (
        <div className="banner banner--error" role="alert">
          <span>{syncError}</span>
          <button type="button" className="banner__close" aria-label="关闭同步错误" onClick={clearSyncError}>
            ✕
          </button>
        </div>
      )}
      {initError && (
        <div className="banner banner--error" role="alert">
          <span>初始化失败：{initError}</span>
          <button type="button" className="banner__action" onClick={onRetryInit}>
            重试
          </button>
        </div>
      )}
      {showPasswordBanner && (
        <div className="banner banner--password" role="status">
          <span>设置登录密码，下次可用密码快速登录</span>
          <span className="banner__actions">
            <button type="button" className="banner__action" onClick={onOpenSetPassword}>
              设置
            </button>
            <button type="button" className="banner__action banner__action--quiet" onClick={dismissPasswordBanner}>
              跳过
            </button>
          </span>
        </div>
      )}
    </>
  );
  if (!compact) return banners;
  return (
    <div className="banners--compact">
      {isGuest && (
        <span className="guest-chip" role="status" title={GUEST_TEXT} aria-label={GUEST_TEXT}>
          游客
        </span>
      )}
      {banners}
    </div>
  );
}
