// Avatar values and the compression of an uploaded picture.

export const AVATAR_CHOICES: readonly { emoji: string; label: string }[] = [
  { emoji: '👤', label: '默认' },
  { emoji: '👩', label: '女性' },
  { emoji: '👨', label: '男性' },
  { emoji: '🧑', label: '中性' },
  { emoji: '🧒', label: '少年' },
  { emoji: '🧓', label: '长者' },
  { emoji: '👩‍💻', label: '程序员' },
  { emoji: '👨‍💻', label: '开发者' },
  { emoji: '🐱', label: '猫咪' },
  { emoji: '🐶', label: '狗狗' },
  { emoji: '🦊', label: '狐狸' },
  { emoji: '🐼', label: '熊猫' },
  { emoji: '🦁', label: '狮子' },
  { emoji: '🐨', label: '考拉' },
  { emoji: '🐰', label: '兔子' },
  { emoji: '🐯', label: '老虎' },
];

export const MAX_AVATAR_FILE_BYTES = 5 * 1024 * 1024;
export const AVATAR_MAX_SIDE = 200;
export const AVATAR_JPEG_QUALITY = 0.8;

export const AVATAR_ERRORS = {
  notImage: '请上传图片文件',
  tooLarge: '图片大小不能超过 5MB',
  compression: '图片压缩失败，请重试',
} as const;

/** An image reference (data URL, uploaded path or web address); anything else is shown as text. */
export function isImageAvatar(value: string | null | undefined): value is string {
  return typeof value === 'string' && /^(data:|\/uploads\/|https?:\/\/)/.test(value);
}

/** Why a chosen file is refused before any compression, or null. */
export function refusalOf(file: Pick<File, 'type' | 'size'>): string | null {
  if (!file.type.startsWith('image/')) return AVATAR_ERRORS.notImage;
  if (file.size > MAX_AVATAR_FILE_BYTES) return AVATAR_ERRORS.tooLarge;
  return null;
}

/** The size that keeps the aspect ratio with the longer side at most `maxSide`; smaller images keep theirs. */
export function fitWithin(width: number, height: number, maxSide = AVATAR_MAX_SIDE): { width: number; height: number } {
  const longer = Math.max(width, height);
  if (longer <= maxSide) return { width, height };
  const scale = maxSide / longer;
  return width >= height
    ? { width: maxSide, height: Math.max(1, Math.round(height * scale)) }
    : { width: Math.max(1, Math.round(width * scale)), height: maxSide };
}

export interface CompressedImage {
  blob: Blob;
  dataUrl: string;
  width: number;
  height: number;
}

async function decode(file: Blob): Promise<CanvasImageSource & { width: number; height: number }> {
  if (typeof createImageBitmap === 'function') return createImageBitmap(file);
  const url = URL.createObjectURL(file);
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    return Object.assign(image, { width: image.naturalWidth, height: image.naturalHeight });
  } finally {
    URL.revokeObjectURL(url);
  }
}

function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(blob);
  });
}

/** Decodes the picture, draws it at most 200 px on its longer side and encodes it as JPEG at 0.8. */
export async function compressImage(file: Blob): Promise<CompressedImage> {
  const source = await decode(file);
  const { width, height } = fitWithin(source.width, source.height);
  if (!width || !height) throw new Error('empty image');
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no 2d canvas');
  // JPEG has no transparency: a transparent picture gets a white ground.
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, width, height);
  context.drawImage(source, 0, 0, width, height);
  if ('close' in source && typeof source.close === 'function') source.close();
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', AVATAR_JPEG_QUALITY));
  if (!blob) throw new Error('JPEG encoding failed');
  return { blob, dataUrl: await readAsDataUrl(blob), width, height };
}
