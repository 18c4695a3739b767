import { resolveAvatarUrl } from '../lib/account/avatar';
import { cn } from '../lib/cn';
import { isImageAvatar } from './avatarImage';

/** The user's avatar: an image, an emoji, or "👤" when there is none. */
export function AvatarDisc({ value, size = 64, className }: { value: string | null | undefined; size?: number; className?: string }) {
  const style = { width: size, height: size, fontSize: Math.round(size * 0.5) };
  if (isImageAvatar(value)) {
    return (
      <span className={cn('settings-avatar', className)} style={style}>
        <img src={resolveAvatarUrl(value) ?? value} alt="头像" />
      </span>
    );
  }
  return (
    <span className={cn('settings-avatar', className)} style={style} role="img" aria-label="头像">
      {value || '👤'}
    </span>
  );
}
