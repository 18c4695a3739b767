// Building the four board columns from 500 tasks (50 recurring daily) against JSON.parse of the same
// 500-task payload, and again after one task's record is replaced (a change arriving from elsewhere).
// Target: at most 3x the parse.
import { kanbanColumnTasks } from '../../web/tasks/model/board';
import { KANBAN_COLUMNS } from '../../web/tasks/model/enums';
import { makeTask } from '../../web/lib/testing/taskFixture';
import type { Task } from '../../web/lib/tasks/types';
import { median, percentile, seeded, table, time } from './stats';

const TASKS = 500;
const RECURRING = 50;
const ROUNDS = 300;
const TARGET_RATIO = 3;

function buildTasks(): Task[] {
  const random = seeded(7);
  const now = new Date();
  const at = (days: number, hour: number) =>
    new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, hour).toISOString();
  const states = ['todo', 'todo', 'todo', 'in_progress', 'done', 'backlog'] as const;
  const importances = ['high', 'medium', 'low'] as const;
  return Array.from({ length: TASKS }, (_, i) => {
    const recurring = i < RECURRING;
    const dueIn = Math.floor(random() * 40) - 10;
    const hasStart = random() < 0.4;
    const state = recurring ? 'todo' : states[Math.floor(random() * states.length)];
    return makeTask({
      id: `task-${i.toString().padStart(4, '0')}-${Math.floor(random() * 1e9).toString(36)}`,
      title: `任务 ${i}：整理第${i % 12 + 1}季度的报告并同步给团队`,
      description: random() < 0.5 ? `第 ${i} 条任务的说明，包含一些细节和链接 https://example.com/${i}` : null,
      startDate: recurring ? at(-Math.floor(random() * 5), 8) : hasStart ? at(dueIn - 2, 9) : null,
      dueDate: recurring ? at(-Math.floor(random() * 5), 9) : random() < 0.9 ? at(dueIn, 10 + (i % 8)) : null,
      duration: random() < 0.3 ? 60 : null,
      importance: importances[i % 3],
      taskState: state,
      completedAt: state === 'done' ? at(-Math.floor(random() * 9), 18) : null,
      recurrenceRule: recurring ? { freq: 'daily' } : null,
      tags: random() < 0.5 ? ['工作', `项目${i % 7}`] : [],
      checklist: random() < 0.2 ? [{ id: `c${i}`, text: '检查项', checked: false, order: 0 }] : null,
      order: i,
      listId: `list-${i % 4}`,
      userId: 'user-0001',
    });
  });
}

const payload = JSON.stringify(buildTasks());
// The columns remember their last input, so every round hands them a freshly parsed task array.
const buildColumns = (tasks: Task[]) => KANBAN_COLUMNS.map((c) => kanbanColumnTasks(tasks, c.id));

for (let i = 0; i < 50; i++) buildColumns(JSON.parse(payload));
const parseTimes: number[] = [];
const columnTimes: number[] = [];
for (let i = 0; i < ROUNDS; i++) {
  let tasks: Task[] = [];
  parseTimes.push(time(() => (tasks = JSON.parse(payload))));
  columnTimes.push(time(() => buildColumns(tasks)));
}

// One task replaced at a time, as a change from elsewhere arrives: the others' placements are kept.
const oneChangeTimes: number[] = [];
let current: Task[] = JSON.parse(payload);
buildColumns(current);
for (let i = 0; i < ROUNDS; i++) {
  const index = (i * 37) % current.length;
  current = current.map((t, k) => (k === index ? { ...t, title: `${t.title}!` } : t));
  const next = current;
  oneChangeTimes.push(time(() => buildColumns(next)));
}

const counts = buildColumns(JSON.parse(payload)).map((items, i) => `${KANBAN_COLUMNS[i].id} ${items.length}`).join(', ');
const parseMedian = median(parseTimes);
const columnMedian = median(columnTimes);
const ratio = columnMedian / parseMedian;
console.log(`Board columns: ${TASKS} tasks (${RECURRING} recurring daily), payload ${(payload.length / 1024).toFixed(0)} KiB, ${ROUNDS} rounds`);
console.log(`Column items: ${counts}\n`);
console.log(
  table(
    ['operation', 'median ms', 'p90 ms'],
    [
      ['JSON.parse of the payload', parseMedian.toFixed(3), percentile(parseTimes, 90).toFixed(3)],
      ['four columns (kanbanColumnTasks)', columnMedian.toFixed(3), percentile(columnTimes, 90).toFixed(3)],
      ['four columns after one task replaced', median(oneChangeTimes).toFixed(3), percentile(oneChangeTimes, 90).toFixed(3)],
    ],
  ),
);
console.log(`\nratio columns / parse: ${ratio.toFixed(2)}x (target <= ${TARGET_RATIO}x) ${ratio <= TARGET_RATIO ? 'OK' : 'OVER TARGET'}\n`);
