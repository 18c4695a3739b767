// Small expressions over the app's bridges, evaluated in a page, shared by the test files.
export const DESKTOP_STORE_KEY = 'corvane-desktop-store';

export const js = (value) => JSON.stringify(value);

export const invoke = (command, args) =>
  args === undefined
    ? `__CORVANE_NATIVE__.invoke(${js(command)})`
    : `__CORVANE_NATIVE__.invoke(${js(command)}, ${js(args)})`;

export const platform = (operation, args) =>
  args === undefined
    ? `__CORVANE_NATIVE__.platform(${js(operation)})`
    : `__CORVANE_NATIVE__.platform(${js(operation)}, ${js(args)})`;

export const electron = (member, ...args) =>
  `window.electronAPI.${member}(${args.map((a) => (a === undefined ? 'undefined' : js(a))).join(', ')})`;

export const readDesktopStore = (page) =>
  page.evaluate(`JSON.parse(localStorage.getItem(${js(DESKTOP_STORE_KEY)}) ?? 'null')`);

export const textOf = (testId) => `document.querySelector('[data-testid=${js(testId)}]')?.textContent ?? null`;

// Position and size of the calling window as the shell reports them, in logical pixels.
export async function windowGeometry(page) {
  const [position, size] = await Promise.all([
    page.evaluate(platform('window.outerPosition')),
    page.evaluate(platform('window.innerSize')),
  ]);
  return { x: position.x, y: position.y, width: size.width, height: size.height };
}
