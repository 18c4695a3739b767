import { useState } from 'react';
import { Button } from '../components/Button';
import { isGuest, useAuthStore } from '../lib/account/authStore';
import { AccountSection } from './AccountSection';
import { AppearanceSection } from './AppearanceSection';
import { DevicesSection } from './DevicesSection';
import { EmailBindDialog } from './EmailBindDialog';
import { EnergySection } from './EnergySection';
import { PasswordDialog, type PasswordMode } from './PasswordDialog';
import { PomodoroSection } from './PomodoroSection';
import type { DialogFrame, PomodoroSettings } from './types';
import './SettingsPage.css';

export const APP_VERSION = '0.2.0';

export interface SettingsPageProps {
  pomodoro: PomodoroSettings;
  DialogFrame: DialogFrame;
}

/** Account, appearance, energy profile, pomodoro, password, devices and about, as cards. */
export function SettingsPage({ pomodoro, DialogFrame }: SettingsPageProps) {
  const user = useAuthStore((s) => s.user);
  const signedIn = Boolean(user) && !isGuest(user);
  const [passwordMode, setPasswordMode] = useState<PasswordMode | null>(null);
  const [passwordKey, setPasswordKey] = useState(0);
  const [bindOpen, setBindOpen] = useState(false);
  const [bindEmail, setBindEmail] = useState(() => user?.email ?? '');
  const [bindCode, setBindCode] = useState('');

  return (
    <section className="settings" aria-labelledby="settings-title">
      <h1 id="settings-title" className="settings__title">
        设置
      </h1>
      <AccountSection onBindEmail={() => setBindOpen(true)} />
      <AppearanceSection />
      <EnergySection />
      <PomodoroSection settings={pomodoro} />
      {signedIn && user && (
        <section className="settings-card" aria-labelledby="settings-password">
          <h2 id="settings-password" className="settings-card__title">
            密码管理
          </h2>
          <div className="settings-row">
            <p className="settings-hint">{user.hasPassword ? '已设置登录密码' : '未设置登录密码，建议设置以提升账号安全'}</p>
            <Button
              size="sm"
              variant="outline"
              onClick={() => {
                setPasswordKey((k) => k + 1);
                setPasswordMode(user.hasPassword ? 'change' : 'set');
              }}
            >
              {user.hasPassword ? '修改密码' : '设置密码'}
            </Button>
          </div>
        </section>
      )}
      {signedIn && user && <DevicesSection userId={user.id} />}
      <section className="settings-card" aria-labelledby="settings-about">
        <h2 id="settings-about" className="settings-card__title">
          关于
        </h2>
        <div className="settings-about">
          <img src="/corvane_logo_m.png" alt="" width={48} height={48} />
          <div>
            <p className="settings-about__name">Zorvik Corvane</p>
            <p className="settings-hint">版本 {APP_VERSION}</p>
            <p className="settings-hint">把任务钉在桌面上的任务管理工具</p>
          </div>
        </div>
      </section>
      {passwordMode && (
        <PasswordDialog key={passwordKey} mode={passwordMode} Frame={DialogFrame} onClose={() => setPasswordMode(null)} />
      )}
      {bindOpen && (
        <EmailBindDialog
          Frame={DialogFrame}
          email={bindEmail}
          code={bindCode}
          onEmailChange={setBindEmail}
          onCodeChange={setBindCode}
          onClose={() => setBindOpen(false)}
          onBound={() => {
            setBindOpen(false);
            setBindEmail('');
            setBindCode('');
          }}
        />
      )}
    </section>
  );
}
