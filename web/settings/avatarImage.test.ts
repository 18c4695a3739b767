import { describe, expect, it } from 'vitest';
import { AVATAR_CHOICES, fitWithin, isImageAvatar, refusalOf } from './avatarImage';

describe('avatar images', () => {
  it('scales the longer side to 200 px and keeps the aspect ratio; smaller images keep their size', () => {
    expect(fitWithin(4000, 3000)).toEqual({ width: 200, height: 150 });
    expect(fitWithin(3000, 4000)).toEqual({ width: 150, height: 200 });
    expect(fitWithin(1000, 333)).toEqual({ width: 200, height: 67 });
    expect(fitWithin(150, 100)).toEqual({ width: 150, height: 100 });
    expect(fitWithin(200, 200)).toEqual({ width: 200, height: 200 });
  });

  it('refuses files that are not images or larger than 5 MiB, before any compression', () => {
    expect(refusalOf({ type: 'text/plain', size: 10 })).toBe('请上传图片文件');
    expect(refusalOf({ type: 'image/png', size: 6 * 1000 * 1000 })).toBe('图片大小不能超过 5MB');
    expect(refusalOf({ type: 'image/jpeg', size: 5 * 1024 * 1024 })).toBeNull();
  });

  it('tells image references from text avatars', () => {
    expect(['data:image/jpeg;base64,x', '/uploads/a.jpg', 'http://x/a.png', 'https://x/a.png'].every(isImageAvatar)).toBe(true);
    expect(['🦊', '', null, 'uploads/a.jpg'].some(isImageAvatar)).toBe(false);
  });

  it('offers the sixteen built-in avatars', () => {
    expect(AVATAR_CHOICES).toHaveLength(16);
    expect(AVATAR_CHOICES.map((c) => c.label).slice(0, 3)).toEqual(['默认', '女性', '男性']);
  });
});
