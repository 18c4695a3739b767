import { Suspense } from 'react';
import { BoardPage } from '../tasks/board/BoardPage';
import { lazyNamed } from './lazyNamed';

// The board renders at once (persisted tasks show on the first render); its assistant parts
// follow from their own chunk and take no room until then.
const BoardScheduleButton = lazyNamed(() => import('./boardAssistant'), 'BoardScheduleButton');
const BoardAssistant = lazyNamed(() => import('./boardAssistant'), 'BoardAssistant');

export function BoardRoute() {
  return (
    <BoardPage
      scheduleButton={
        <Suspense fallback={null}>
          <BoardScheduleButton />
        </Suspense>
      }
      assistant={
        <Suspense fallback={null}>
          <BoardAssistant />
        </Suspense>
      }
    />
  );
}
