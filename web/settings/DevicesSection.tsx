import { useEffect, useState } from 'react';
import { Button } from '../components/Button';
import { useAuthStore } from '../lib/account/authStore';
import { shownDeviceName } from '../lib/api/deviceName';
import { cn } from '../lib/cn';

const lastUsed = (iso: string) => {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleString('zh-CN');
};

/** "设备管理": the account's signed-in devices; every other one can be signed out. */
export function DevicesSection({ userId }: { userId: string }) {
  const sessions = useAuthStore((s) => s.sessions);
  const currentSessionId = useAuthStore((s) => s.currentSessionId);
  const [busyId, setBusyId] = useState<string | null>(null);
  const auth = useAuthStore.getState;

  useEffect(() => {
    void auth().loadSessions();
  }, [userId, auth]);

  const revokeOthers = async () => {
    try {
      await auth().revokeOtherSessions();
      await auth().loadSessions();
    } catch (error) {
      console.error('[SettingsPage] revoke sessions failed:', error);
    }
  };

  const revoke = async (sessionId: string) => {
    setBusyId(sessionId);
    try {
      await auth().revokeSession(sessionId);
      await auth().loadSessions();
    } catch (error) {
      console.error('[SettingsPage] revoke session failed:', error);
    } finally {
      setBusyId(null);
    }
  };

  return (
    <section className="settings-card" aria-labelledby="settings-devices">
      <div className="settings-card__head">
        <h2 id="settings-devices" className="settings-card__title">
          设备管理
        </h2>
        {sessions.length > 1 && (
          <Button size="sm" variant="outline-danger" onClick={() => void revokeOthers()}>
            注销其他设备
          </Button>
        )}
      </div>
      {sessions.length === 0 ? (
        <p className="settings-hint">暂无设备信息</p>
      ) : (
        <ul className="settings-devices">
          {sessions.map((session) => {
            const current = session.id === currentSessionId;
            return (
              <li key={session.id} className={cn('settings-device', { 'settings-device--current': current })}>
                <span className="settings-device__icon" aria-hidden="true">
                  {current ? '📱' : '💻'}
                </span>
                <div className="settings-device__text">
                  <p className="settings-device__name">
                    {shownDeviceName(session.deviceName) || '未知设备'}
                    {current && <span className="settings-device__badge">当前设备</span>}
                  </p>
                  <p className="settings-hint">最后活跃：{lastUsed(session.lastUsedAt)}</p>
                </div>
                {!current && (
                  <Button size="sm" variant="outline" disabled={busyId === session.id} onClick={() => void revoke(session.id)}>
                    {busyId === session.id ? '下线中...' : '下线'}
                  </Button>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
