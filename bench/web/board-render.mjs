// The board's first render in Chromium with 500 tasks (50 recurring daily), from switching to the
// board route until the frame after its cards are in the document, laid out. Target: 50 ms (median).
// The board draws what lies below the window's edge right after its first frame: the time until
// every card is in is shown too. Baseline in the same run: switching back to the settings page.
// Runs the built web/dist as seeded-app.mjs sets it up.
import { RECURRING, ROUNDS, TASKS, WARM_UP, backToSettings, boardCardCount, median, percentile, timeRoute, withSeededApp } from './seeded-app.mjs';

const TARGET_MS = 50;

const samples = [];
const allIn = [];
const settings = [];
let cards = 0;
let allCards = 0;
await withSeededApp(async (page) => {
  const every = await boardCardCount(page);
  for (let round = 0; round < ROUNDS + WARM_UP; round++) {
    const result = await timeRoute(page, '#/', '.board__columns [data-task-id]', '[data-task-id]', every);
    ({ count: cards, allCount: allCards } = result);
    const back = await timeRoute(page, '#/settings', '.settings');
    await backToSettings(page, '.board__columns');
    if (round >= WARM_UP) {
      samples.push(result.ms);
      allIn.push(result.allMs);
      settings.push(back.ms);
    }
  }
});

const p95 = percentile(samples, 95);
console.log(`board first render, ${TASKS} tasks (${RECURRING} daily), ${ROUNDS} rounds`);
console.log(`  settings page    median ${median(settings).toFixed(1)} ms`);
console.log(`  board            median ${median(samples).toFixed(1)} ms   p95 ${p95.toFixed(1)} ms   first frame, ${cards} cards`);
console.log(`  every card in    median ${median(allIn).toFixed(1)} ms   p95 ${percentile(allIn, 95).toFixed(1)} ms   ${allCards} cards`);
console.log(`  ratio board / settings page ${(median(samples) / median(settings)).toFixed(2)}x`);
console.log(`  target <= ${TARGET_MS} ms (median): ${median(samples) <= TARGET_MS ? 'within target' : 'OVER TARGET'}`);
