// Writes every logo, favicon and bundle icon. Run by hand (`npm run icons`) after
// changing the drawing; the generated files are committed and the build does not run this.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { encodeIcns, encodeIco, encodePng } from './icons/encode.mjs';
import { renderLogo } from './icons/logo.mjs';

const webDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const publicDir = join(webDir, 'public');
const bundleDir = join(webDir, '..', 'native', 'resources', 'icons');

const cache = new Map();
const logo = (size, style = 'icon') => {
  const key = `${style}:${size}`;
  if (!cache.has(key)) cache.set(key, renderLogo(size, style));
  return cache.get(key);
};

const outputs = [
  [publicDir, 'corvane_logo.png', () => encodePng(logo(1024))],
  [publicDir, 'corvane_logo_m.png', () => encodePng(logo(1024, 'full'))],
  [publicDir, 'icon-512.png', () => encodePng(logo(512))],
  [publicDir, 'icon-192.png', () => encodePng(logo(192))],
  [publicDir, 'apple-touch-icon.png', () => encodePng(logo(180, 'full'))],
  [publicDir, 'favicon.ico', () => encodeIco([16, 32, 48].map((s) => logo(s)))],
  [publicDir, 'favicon-32x32.png', () => encodePng(logo(32))],
  [publicDir, 'favicon-16x16.png', () => encodePng(logo(16))],
  [bundleDir, '32x32.png', () => encodePng(logo(32))],
  [bundleDir, '128x128.png', () => encodePng(logo(128))],
  // The Linux install's hicolor theme sizes.
  ...[16, 32, 48, 64, 128, 256, 512].map((size) => [
    join(bundleDir, 'hicolor'),
    `${size}x${size}.png`,
    () => encodePng(logo(size)),
  ]),
  [bundleDir, 'icon.ico', () => encodeIco([16, 24, 32, 48, 64, 128, 256].map((s) => logo(s)))],
  [
    bundleDir,
    'icon.icns',
    () =>
      encodeIcns([
        ['icp4', logo(16)],
        ['icp5', logo(32)],
        ['icp6', logo(64)],
        ['ic07', logo(128)],
        ['ic08', logo(256)],
        ['ic09', logo(512)],
        ['ic10', logo(1024)],
        ['ic11', logo(32)],
        ['ic12', logo(64)],
        ['ic13', logo(256)],
        ['ic14', logo(512)],
      ]),
  ],
];

for (const [dir, name, build] of outputs) {
  mkdirSync(dir, { recursive: true });
  const bytes = build();
  writeFileSync(join(dir, name), bytes);
  console.log(`${join(dir, name)}  ${bytes.length} bytes`);
}
