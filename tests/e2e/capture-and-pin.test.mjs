import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { electron, js, platform, readDesktopStore, windowGeometry } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { centreOf, click, clickClosing, hover, pressKey, toasts, typeInto, dismissAssistantGuide } from './lib/input.mjs';
import { isStickyPage, isTaskModalPage, routeOf } from './lib/routes.mjs';
import { STICKY_TITLE } from './lib/sticky.mjs';
import { openTrayMenu, startTrayHost, waitForTrayIcon } from './lib/tray.mjs';
import { waitFor } from './lib/wait.mjs';
import {
  activeWindow,
  findWindows,
  moveWindow,
  resizeWindow,
  windowGeometry as xGeometry,
  windowStates,
  xdotool,
} from './lib/x11.mjs';

const desktop = useDesktop('capture-and-pin');
const MAIN_TITLE = '^Zorvik Corvane$';
const MODAL_TITLE = '^Corvane - ';
// Downs from the top of the tray menu to "退出": five entries before it, the separator is skipped.
const TRAY_QUIT_POSITION = 6;

const pad = (n) => String(n).padStart(2, '0');

// The app works in the machine's local time, and so does this process (no TZ is set for either).
function tomorrowAt(hours, minutes = 0) {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, hours, minutes);
}
const pickerText = (d) =>
  `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;

// ---- input as a user gives it: the X server for the keyboard shortcut and window clicks, the
// engine's input pipeline (CDP Input) for typing and clicks inside one page.

const press = (...combos) => xdotool(desktop.display, 'key', '--delay', '50', ...combos);

// ---- what the main window shows

const cardSelector = (column, title) =>
  `section.board-column[aria-label=${js(column)}] article.task-card[data-title=${js(title)}]`;

// The cards of one board column as the user sees them.
const columnCards = (main, column) =>
  main.evaluate(`[...document.querySelectorAll('section.board-column[aria-label=${js(column)}] article.task-card')]
    .map((card) => ({
      id: card.dataset.taskId,
      title: card.querySelector('.task-card__title')?.textContent,
      // The clock icon is decoration (aria-hidden); the label is the rest.
      date: card.querySelector('.task-card__date')?.textContent.replace('🕒', '').trim() ?? null,
      done: card.classList.contains('task-card--done'),
    }))`);

async function waitForCard(main, column, match, what) {
  let seen = [];
  return waitFor(
    async () => {
      seen = await columnCards(main, column);
      return seen.find(match);
    },
    { what: () => `${what} in the "${column}" column (it shows ${JSON.stringify(seen)})` },
  );
}

describe('capture and pin', { timeout: 300_000 }, () => {
  let app;
  let main;
  let mainWindow;
  let trayHost;

  // A fresh app, or a restart on the `dirs` of an earlier one.
  async function startApp(dirs) {
    app = await desktop.launch({ dirs });
    main = await app.mainPage();
    await dismissAssistantGuide(main);
    [mainWindow] = await waitFor(() => findWindows(desktop.display, MAIN_TITLE).then((w) => w.length === 1 && w), {
      what: 'the main window on screen',
    });
  }

  before(
    async () => {
      trayHost = await startTrayHost(desktop.display); // before the app, which looks for a tray once
      await startApp();
    },
    { timeout: 60_000 },
  );
  after(() => trayHost?.stop());

  const openEditorWithShortcut = async () => {
    await press('ctrl+n');
    const modal = await app.attach(isTaskModalPage, { what: 'the task editor opened by Control+N' });
    assert.equal(routeOf(modal.target.url).params.get('mode'), 'create');
    return modal;
  };

  test('Control+N opens the editor; "明天下午3点开会" is recognised and lands in tomorrow\'s column as "开会"', async () => {
    const modal = await openEditorWithShortcut();
    const start = tomorrowAt(15);
    await typeInto(modal, '#task-title', '明天下午3点开会');
    const hint = `识别到时间：${pickerText(start)}`;
    await modal.waitUntil(`document.querySelector('.task-editor__hint')?.textContent === ${js(hint)}`, {
      what: `the hint "${hint}"`,
    });
    await modal.screenshot(desktop.artifact('editor.png'));

    await clickClosing(modal, 'button.task-editor__submit');
    await app.waitForNoPage(isTaskModalPage, { what: 'the editor to close after saving' });
    // The editor saved into its own window's store: the main window has the task only by
    // reloading from the service.
    const card = await waitForCard(main, '明天', (c) => c.title === '开会', 'a card "开会"');
    assert.match(card.date, /^15:00/, 'the card starts at 15:00');
    assert.deepEqual(
      (await columnCards(main, '明天')).filter((c) => c.title.includes('开会')).map((c) => c.title),
      ['开会'],
      'one card, titled without its time words',
    );
    await main.screenshot(desktop.artifact('board.png'));
  });

  test('clicking a card while the editor is open brings the editor forward and says why', async () => {
    const modal = await openEditorWithShortcut();
    const [modalWindow] = await waitFor(() => findWindows(desktop.display, MODAL_TITLE).then((w) => w.length === 1 && w), {
      what: 'the editor window on screen',
    });
    await xdotool(desktop.display, 'windowactivate', '--sync', String(mainWindow));
    assert.equal(await activeWindow(desktop.display), mainWindow, 'the main window is in front before the click');
    const { x, y } = await centreOf(main, `${cardSelector('明天', '开会')} .task-card__title`);
    await xdotool(desktop.display, 'mousemove', '--window', String(mainWindow), String(x), String(y));
    await xdotool(desktop.display, 'click', '1');

    await waitFor(async () => (await toasts(main)).includes('同时只能打开一个任务编辑窗口'), {
      what: 'the toast "同时只能打开一个任务编辑窗口" in the main window',
    });
    await waitFor(async () => (await activeWindow(desktop.display)) === modalWindow, {
      what: 'the editor window to become the active window',
    });
    const modals = (await app.pages()).filter(isTaskModalPage);
    assert.equal(modals.length, 1, 'still one editor');
    assert.equal(routeOf(modals[0].url).params.get('mode'), 'create', 'the open editor was not replaced by the card\'s');

    await clickClosing(modal, 'button.task-editor__cancel');
    await app.waitForNoPage(isTaskModalPage, { what: 'the editor to close on 取消' });
  });

  const INPUT = '.quick-create input[aria-label="任务描述"]';

  // Opens the bar with "/" typed into the main window, types `text`, ticks the pin option when
  // asked and submits with Enter; with the pin, returns the id of the note's task once its window is up.
  async function quickCreate(text, { pin, screenshot } = {}) {
    await xdotool(desktop.display, 'windowactivate', '--sync', String(mainWindow));
    await press('slash');
    await typeInto(main, INPUT, text);
    await main.waitUntil(`!!document.querySelector('[data-testid="quick-create-preview"]')`, {
      what: `the quick-create preview of "${text}"`,
    });
    if (pin) {
      await click(main, '.quick-create__pin input[type=checkbox]');
      await main.waitUntil(`document.querySelector('.quick-create__pin input').checked`, { what: 'the pin option ticked' });
    }
    const preview = await main.evaluate(`document.querySelector('[data-testid="quick-create-preview"]').textContent`);
    if (screenshot) await main.screenshot(desktop.artifact(screenshot));
    const stickiesBefore = new Set((await app.pages()).filter(isStickyPage()).map((t) => t.id));
    await click(main, INPUT); // back from the checkbox: Enter belongs to the text field
    await pressKey(main, 'Enter');
    const message = await main.waitUntil(`document.querySelector('.quick-create__message')?.textContent`, {
      what: 'the quick-create bar to report the result',
    });
    const target = pin
      ? await app.waitForPage((t) => isStickyPage()(t) && !stickiesBefore.has(t.id), { what: `the note of "${text}" to open` })
      : null;
    // A success closes the bar a moment later; the next capture starts from a closed bar.
    await main.waitUntil(`!document.querySelector('.quick-create')`, { what: 'the bar to close after a success' });
    return { preview, message, taskId: target && routeOf(target.url).params.get('taskId') };
  }

  // Every note has the same title; the X window of this one is the one where the shell says it is.
  async function xWindowOf(note) {
    const at = await windowGeometry(note);
    return waitFor(
      async () => {
        for (const id of await findWindows(desktop.display, STICKY_TITLE)) {
          const { x, y } = await xGeometry(desktop.display, id);
          if (x === at.x && y === at.y) return id;
        }
        return null;
      },
      { what: `the X window of ${note.target.url} at ${JSON.stringify(at)}` },
    );
  }

  const openNote = (taskId) => app.attach(isStickyPage(taskId), { what: `the note of ${taskId}` });
  const pinOf = async (taskId) => (await readDesktopStore(main))?.state?.stickyNotes?.[taskId];

  // Quits the way a user does with notes on the desktop: "退出" in the tray menu. Closing every
  // window instead (App.quit) would unpin each note as it closes, as closing one by hand does.
  async function quitFromTray() {
    const icon = await waitForTrayIcon(desktop.display);
    await openTrayMenu(desktop.display, icon);
    await xdotool(desktop.display, 'key', '--delay', '80', ...Array(TRAY_QUIT_POSITION).fill('Down'), 'Return');
    assert.deepEqual(await app.waitForExit(), { code: 0, signal: null }, '"退出" ends the app with status 0');
    await app.detach();
  }

  let noteTaskId;

  test('the quick-create bar previews the time and, with its pin option, opens a note for the new task', async () => {
    const start = tomorrowAt(10);
    const { preview, message, taskId } = await quickCreate('明天上午10点写周报', { pin: true, screenshot: 'quick-create.png' });
    assert.match(preview, /写周报/);
    assert.ok(preview.includes(`${start.getMonth() + 1}月${start.getDate()}日`) && preview.includes('10:00'), `preview "${preview}"`);
    assert.equal(message, '✓ 已创建「写周报」并生成便签');
    assert.ok(taskId, 'the note is opened on the new task');

    const card = await waitForCard(main, '明天', (c) => c.title === '写周报', 'a card "写周报"');
    assert.equal(card.id, taskId, 'the note belongs to the task on the board');
    const note = await openNote(taskId);
    assert.equal(await note.evaluate('__CORVANE_NATIVE__.label'), `sticky-${taskId}`);
    await note.waitUntil(`document.querySelector('.sticky-note__title')?.textContent === '写周报'`, {
      what: 'the note to show its title',
    });
    assert.equal(await main.evaluate(electron('isStuck', taskId)), true);
    await hover(note, '.sticky-note__body'); // the toolbar shows under the pointer
    await note.waitUntil(`getComputedStyle(document.querySelector('.sticky-toolbar')).opacity === '1'`, {
      what: 'the note toolbar to show',
    });
    await note.screenshot(desktop.artifact('note.png'));
    noteTaskId = taskId;
  });

  test('the note saves a title edited in place; "完成任务" completes the task, closes the note and the board follows', async () => {
    assert.ok(noteTaskId, 'runs on the note of the quick-create test');
    const note = await openNote(noteTaskId);
    await click(note, 'button.sticky-note__title');
    await note.waitUntil(`document.activeElement?.getAttribute('aria-label') === '便签标题'`, {
      what: 'the title field to take the focus',
    });
    await note.client.Input.insertText({ text: '写周报终稿' }); // replaces the selected old title
    await pressKey(note, 'Enter');
    await note.waitUntil(`document.querySelector('button.sticky-note__title')?.textContent === '写周报终稿'`, {
      what: 'the note to show the new title',
    });
    await waitForCard(main, '明天', (c) => c.id === noteTaskId && c.title === '写周报终稿', 'the renamed card');

    await clickClosing(note, 'button[aria-label="完成任务"]');
    await app.waitForNoPage(isStickyPage(noteTaskId), { what: 'the note to close after "完成任务"' });
    await waitFor(async () => (await pinOf(noteTaskId)) === undefined, { what: 'the pin to leave the desktop store' });
    // Done tasks sit in the column of the day they were completed, under 已完成.
    const card = await waitForCard(main, '今天', (c) => c.id === noteTaskId && c.done, 'the card shown as done');
    assert.equal(card.title, '写周报终稿');
    assert.equal(
      await main.evaluate(`!!document.querySelector('section.board-column[aria-label="今天"] .board-column__done [data-task-id=${js(noteTaskId)}]')`),
      true,
      'the card sits under 已完成',
    );
    assert.deepEqual(
      (await columnCards(main, '明天')).filter((c) => c.id === noteTaskId),
      [],
      'it has left tomorrow\'s open cards',
    );
  });

  test('a moved and resized note reopens at the same place and size after a restart, not on top when left so', async () => {
    const { taskId } = await quickCreate('明天晚上8点买菜', { pin: true });
    const before = await openNote(taskId);
    const onTopButton = '.sticky-toolbar button[aria-pressed]';
    const floats = async (note) => ({
      window: await note.evaluate(platform('window.isAlwaysOnTop')),
      x: (await windowStates(desktop.display, await xWindowOf(note))).includes('_NET_WM_STATE_ABOVE'),
      button: await note.evaluate(`document.querySelector(${js(onTopButton)}).getAttribute('aria-pressed')`),
    });
    await hover(before, '.sticky-note__body');
    await click(before, onTopButton);
    await waitFor(async () => (await pinOf(taskId))?.alwaysOnTop === false, { what: 'the pin to keep 置顶 off' });
    await waitFor(async () => !(await floats(before)).x, { what: '_NET_WM_STATE_ABOVE to go' });
    assert.deepEqual(await floats(before), { window: false, x: false, button: 'false' }, '置顶 off before the restart');
    // Changing the flag gives the note a new X window.
    const noteWindow = await xWindowOf(before);
    const placed = { x: 900, y: 420, width: 340, height: 260 };
    await moveWindow(desktop.display, noteWindow, placed.x, placed.y);
    await resizeWindow(desktop.display, noteWindow, placed.width, placed.height);
    await waitFor(
      async () => {
        const pin = await pinOf(taskId);
        return pin?.position?.x === placed.x && pin?.position?.y === placed.y && pin?.size?.width === placed.width && pin?.size?.height === placed.height;
      },
      { what: `the pin to record ${JSON.stringify(placed)}` },
    );

    await quitFromTray();
    await startApp(app.dirs);
    const note = await openNote(taskId).catch(async (error) => {
      error.message += `; the pins after the restart: ${JSON.stringify((await readDesktopStore(main))?.state?.stickyNotes)}`;
      throw error;
    });
    assert.deepEqual(await windowGeometry(note), placed, 'as the shell reports it');
    assert.deepEqual(await xGeometry(desktop.display, await xWindowOf(note)), placed, 'as the X server has it');
    await note.waitUntil(`!!document.querySelector(${js(onTopButton)})`, { what: 'the note toolbar' });
    assert.deepEqual(await floats(note), { window: false, x: false, button: 'false' }, 'the window and its 置顶 button agree: off');
    const notes = (await app.pages()).filter(isStickyPage()).map((t) => routeOf(t.url).params.get('taskId'));
    assert.deepEqual(notes, [taskId], 'the note completed earlier stays closed');
  });
});
