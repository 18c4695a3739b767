// The board's first render in Chromium with 500 tasks (50 recurring daily), from switching to the
// board route until the frame after its cards are in the document. Target: under 100 ms.
// Runs the built web/dist as seeded-app.mjs sets it up.
import { RECURRING, ROUNDS, TASKS, WARM_UP, backToSettings, median, timeRoute, withSeededApp } from './seeded-app.mjs';

const TARGET_MS = 100;

const samples = [];
let cards = 0;
await withSeededApp(async (page) => {
  for (let round = 0; round < ROUNDS + WARM_UP; round++) {
    const result = await timeRoute(page, '#/', '.board__columns [data-task-id]', '[data-task-id]');
    if (round >= WARM_UP) samples.push(result.ms);
    cards = result.count;
    await backToSettings(page, '.board__columns');
  }
});

const p95 = [...samples].sort((a, b) => a - b)[Math.min(samples.length - 1, Math.floor(0.95 * samples.length))];
console.log(`board first render, ${TASKS} tasks (${RECURRING} daily), ${cards} cards drawn, ${ROUNDS} rounds`);
console.log(`  wall time        median ${median(samples).toFixed(1)} ms   p95 ${p95.toFixed(1)} ms`);
console.log(`  target < ${TARGET_MS} ms: ${median(samples) < TARGET_MS ? 'within target' : 'OVER TARGET'}`);
