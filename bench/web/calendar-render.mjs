// The calendar's month view against the board's render, in Chromium, with the same 500 tasks
// (50 recurring daily) and in the same run: each round switches from the settings page to the board,
// then to the calendar, until the frame in which all their tasks are in the document (the board
// draws what lies below the window's edge right after its first frame: its every card counts).
// Target: the month view takes at most 3x the board's time (medians).
// Runs the built web/dist as seeded-app.mjs sets it up, as board-render.mjs does.
import { RECURRING, ROUNDS, TASKS, WARM_UP, backToSettings, boardCardCount, median, timeRoute, withSeededApp } from './seeded-app.mjs';

const MAX_RATIO = 3;

const board = [];
const calendar = [];
let chips = 0;
await withSeededApp(async (page) => {
  const cards = await boardCardCount(page);
  for (let round = 0; round < ROUNDS + WARM_UP; round++) {
    const boardMs = (await timeRoute(page, '#/', '.board__columns [data-task-id]', '[data-task-id]', cards)).allMs;
    await backToSettings(page, '.board__columns');
    const calendarMs = (await timeRoute(page, '#/calendar', '.calendar-grid .calendar-chip')).ms;
    chips = await page.evaluate(() => document.querySelectorAll('.calendar-chip, .calendar-bar').length);
    await backToSettings(page, '.calendar-grid');
    if (round >= WARM_UP) {
      board.push(boardMs);
      calendar.push(calendarMs);
    }
  }
});

const ratio = median(calendar) / median(board);
console.log(`calendar month view vs board, every card in, ${TASKS} tasks (${RECURRING} daily), ${chips} items in the grid, ${ROUNDS} rounds`);
console.log(`  board            median ${median(board).toFixed(1)} ms`);
console.log(`  calendar month   median ${median(calendar).toFixed(1)} ms`);
console.log(`  ratio ${ratio.toFixed(2)}x, target <= ${MAX_RATIO}x: ${ratio <= MAX_RATIO ? 'within target' : 'OVER TARGET'}`);
