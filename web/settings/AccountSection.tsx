import { useRef, useState } from 'react';
import { Button } from '../components/Button';
import { isGuest, useAuthStore } from '../lib/account/authStore';
import { errorMessage } from '../lib/api/errors';
import { userApi } from '../lib/api/userApi';
import { dispatchWindowEvent, WINDOW_EVENTS } from '../lib/windowEvents';
import { cn } from '../lib/cn';
import { AVATAR_CHOICES, AVATAR_ERRORS, compressImage, refusalOf, type CompressedImage } from './avatarImage';
import { AvatarDisc } from './AvatarDisc';

const MAX_NICKNAME = 20;

/** "账户": the profile, its edit form, and the way to the e-mail binding dialog. */
export function AccountSection({ onBindEmail }: { onBindEmail(): void }) {
  const user = useAuthStore((s) => s.user);
  const [editing, setEditing] = useState(false);
  const guest = !user || isGuest(user);

  return (
    <section className="settings-card" aria-labelledby="settings-account">
      <h2 id="settings-account" className="settings-card__title">
        账户
      </h2>
      {/* Kept mounted while hidden: the form keeps its values until the profile changes. */}
      {!guest && <ProfileForm hidden={!editing} onDone={() => setEditing(false)} />}
      {(!editing || guest) && (
        <div className="settings-account">
          <AvatarDisc value={user?.avatar} size={64} />
          <div className="settings-account__text">
            <p className="settings-account__name">
              {guest ? '游客' : user.nickname || user.email || '用户'}
              {!guest && user.email && <span className="settings-account__email">{user.email}</span>}
            </p>
            {guest && <p className="settings-hint">数据存储在本地，登录后可同步到云端</p>}
            <div className="settings-account__buttons">
              {guest ? (
                <Button size="sm" onClick={() => dispatchWindowEvent(WINDOW_EVENTS.openLogin)}>
                  登录
                </Button>
              ) : (
                <>
                  <Button size="sm" variant="outline" onClick={() => setEditing(true)}>
                    编辑资料
                  </Button>
                  <Button size="sm" variant="outline" onClick={onBindEmail}>
                    {user.email ? '更换邮箱' : '绑定邮箱'}
                  </Button>
                  <Button size="sm" variant="outline-danger" onClick={() => void useAuthStore.getState().logout()}>
                    退出登录
                  </Button>
                </>
              )}
            </div>
          </div>
        </div>
      )}
    </section>
  );
}

function ProfileForm({ hidden, onDone }: { hidden: boolean; onDone(): void }) {
  const nicknameNow = useAuthStore((s) => s.user?.nickname ?? '');
  const avatarNow = useAuthStore((s) => s.user?.avatar ?? '');
  const [source, setSource] = useState({ nickname: nicknameNow, avatar: avatarNow });
  const [nickname, setNickname] = useState(nicknameNow);
  const [selected, setSelected] = useState(avatarNow);
  const [pending, setPending] = useState<CompressedImage | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [compressing, setCompressing] = useState(false);
  const [saving, setSaving] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  // The form follows the user's profile whenever it changes; that drops a pending image.
  if (source.nickname !== nicknameNow || source.avatar !== avatarNow) {
    setSource({ nickname: nicknameNow, avatar: avatarNow });
    setNickname(nicknameNow);
    setSelected(avatarNow);
    setPending(null);
  }

  const chooseFile = async (file: File | undefined) => {
    try {
      if (!file) return;
      const refusal = refusalOf(file);
      if (refusal) {
        setError(refusal);
        return;
      }
      setError(null);
      setCompressing(true);
      try {
        const image = await compressImage(file);
        setPending(image);
        setSelected('');
      } catch (failure) {
        console.error('[SettingsPage] avatar compression failed:', failure);
        setError(AVATAR_ERRORS.compression);
      } finally {
        setCompressing(false);
      }
    } finally {
      if (fileInput.current) fileInput.current.value = '';
    }
  };

  const save = async () => {
    setError(null);
    setSaving(true);
    try {
      let avatar = selected;
      if (pending) avatar = (await userApi.uploadAvatar(pending.blob)).avatarUrl;
      const trimmed = nickname.trim();
      await useAuthStore.getState().updateProfile({
        ...(trimmed ? { nickname: trimmed } : {}),
        ...(avatar ? { avatar } : {}),
      });
      setPending(null);
      onDone();
    } catch (failure) {
      setError(errorMessage(failure) || '保存失败');
    } finally {
      setSaving(false);
    }
  };

  return (
    <form
      className="settings-profile"
      hidden={hidden}
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <div className="settings-field">
        <span className="settings-field__label">选择头像</span>
        <div className="settings-profile__avatar-row">
          <AvatarDisc value={pending ? pending.dataUrl : selected} size={72} className="settings-profile__preview" />
          <input
            ref={fileInput}
            type="file"
            accept="image/*"
            hidden
            aria-label="头像图片"
            data-testid="avatar-file"
            onChange={(event) => void chooseFile(event.target.files?.[0])}
          />
          <Button size="sm" variant="outline" disabled={compressing} onClick={() => fileInput.current?.click()}>
            {compressing ? '压缩中...' : '📷 上传图片'}
          </Button>
        </div>
        <div className="settings-profile__choices" role="group" aria-label="内置头像">
          {AVATAR_CHOICES.map((choice) => (
            <button
              key={choice.emoji}
              type="button"
              title={choice.label}
              aria-label={choice.label}
              aria-pressed={!pending && selected === choice.emoji}
              className={cn('settings-profile__choice', { 'settings-profile__choice--active': !pending && selected === choice.emoji })}
              onClick={() => {
                setSelected(choice.emoji);
                setPending(null);
              }}
            >
              {choice.emoji}
            </button>
          ))}
        </div>
      </div>
      <label className="settings-field">
        <span className="settings-field__label">昵称</span>
        <input
          className="settings-input"
          type="text"
          maxLength={MAX_NICKNAME}
          placeholder="输入你的昵称"
          value={nickname}
          onChange={(event) => setNickname(event.target.value.slice(0, MAX_NICKNAME))}
        />
        <span className="settings-field__counter">{nickname.length}/20 字符</span>
      </label>
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
      <div className="settings-profile__actions">
        <Button variant="outline" onClick={onDone}>
          取消
        </Button>
        <Button type="submit" disabled={saving || compressing}>
          {saving ? '保存中...' : '保存'}
        </Button>
      </div>
    </form>
  );
}
