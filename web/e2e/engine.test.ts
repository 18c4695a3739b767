import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import { DIST_DIR, requireDist } from './distPaths';

// Features the bundle must not rely on, since Qt WebEngine 6.4 runs Chromium 102.
const NEWER_JS: Array<[RegExp, string]> = [
  [/\.toSorted\(|\.toReversed\(|\.toSpliced\(/, 'change-array-by-copy (Chromium 110)'],
  [/Object\.groupBy|Map\.groupBy/, 'groupBy (Chromium 117)'],
  [/Promise\.withResolvers/, 'Promise.withResolvers (Chromium 119)'],
  [/Array\.fromAsync/, 'Array.fromAsync (Chromium 121)'],
  [/URL\.canParse|URL\.parse\(/, 'URL.canParse / URL.parse (Chromium 120)'],
  [/AbortSignal\.(any|timeout)/, 'AbortSignal.any / timeout (Chromium 103+)'],
  [/\.isWellFormed\(|\.toWellFormed\(/, 'well-formed strings (Chromium 111)'],
];
const NEWER_CSS: Array<[RegExp, string]> = [
  [/:has\(/, ':has() (Chromium 105)'],
  [/@container/, 'container queries (Chromium 105)'],
  [/\d(dvh|svh|lvh)\b/, 'dynamic viewport units (Chromium 108)'],
  [/color-mix\(|oklch\(|oklab\(|light-dark\(/, 'new colour functions (Chromium 111+)'],
  [/text-wrap:\s*(balance|pretty)/, 'text-wrap (Chromium 114)'],
  [/@scope|@starting-style/, '@scope / @starting-style (Chromium 117+)'],
  [/\{[^{}]*&/, 'CSS nesting (Chromium 112)'],
];

describe('bundle for the Chromium 102 engine', () => {
  let assets: string[];
  beforeAll(() => {
    requireDist();
    assets = readdirSync(join(DIST_DIR, 'assets'));
  });

  const mainScript = () => {
    const html = readFileSync(join(DIST_DIR, 'index.html'), 'utf8');
    const name = /<script type="module" crossorigin src="\/assets\/(index-[\w-]+\.js)"><\/script>/.exec(html)?.[1];
    if (!name) throw new Error('index.html names no main script');
    return { html, text: readFileSync(join(DIST_DIR, 'assets', name), 'utf8') };
  };

  it('index.html preloads every vendor chunk the main script imports', () => {
    const { html, text } = mainScript();
    const preloads = [...html.matchAll(/rel="modulepreload"[^>]*href="\/assets\/([a-z-]+)-/g)].map((m) => m[1]);
    // date-utils is emitted only while some page uses date-fns, and imported by the main script only
    // while a page it evaluates does.
    const vendorChunks = ['date-utils', 'state-stores', 'ui-runtime'].filter((name) => assets.some((a) => a.startsWith(`${name}-`)));
    expect(vendorChunks).toEqual(expect.arrayContaining(['state-stores', 'ui-runtime']));
    const imported = vendorChunks.filter((name) => new RegExp(`(?:from|import)\\s*"\\./${name}-`).test(text));
    expect(imported).toEqual(expect.arrayContaining(['state-stores', 'ui-runtime']));
    expect(preloads.sort()).toEqual(imported);
  });

  // A static import of a lazily loaded module anywhere would fold it back into the main script,
  // which every window, each note too, evaluates.
  it.each(['CalendarRoute', 'SettingsRoute', 'PomodoroPage', 'TrashPage', 'AdminPage', 'TaskModalPage', 'QuickCreateBar', 'boardAssistant', 'lunar-calendar', 'LoginDialog', 'SetPasswordDialog', 'NotificationPanel'])(
    '%s stays in a chunk of its own, out of the main script',
    (chunk) => {
      expect(assets.filter((name) => name.startsWith(`${chunk}-`) && name.endsWith('.js'))).toHaveLength(1);
      expect(mainScript().text).not.toMatch(new RegExp(`(?:from|import)\\s*"\\./${chunk}-`));
    },
  );

  it.each([
    ['js', NEWER_JS],
    ['css', NEWER_CSS],
  ] as const)('no %s feature newer than the engine', (ext, rules) => {
    const found = assets
      .filter((name) => name.endsWith(`.${ext}`))
      .flatMap((name) => {
        const text = readFileSync(join(DIST_DIR, 'assets', name), 'utf8');
        return rules.filter(([pattern]) => pattern.test(text)).map(([, what]) => `${name}: ${what}`);
      });
    expect(found).toEqual([]);
  });

  it.each([
    'desktop-callback.html',
    'sw-push.js',
    'corvane_logo.png',
    'corvane_logo_m.png',
    'icon-512.png',
    'icon-192.png',
    'apple-touch-icon.png',
    'favicon.ico',
    'favicon-32x32.png',
    'favicon-16x16.png',
  ])('ships /%s at the root', (name) => {
    expect(readFileSync(join(DIST_DIR, name)).length).toBeGreaterThan(0);
  });
});
