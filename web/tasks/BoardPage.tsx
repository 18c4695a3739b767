import { formatChineseDay, lunarDayName } from '../lib/chineseDate';
import './BoardPage.css';

/** The board's place in the main window until the board itself is built. */
export function BoardPage() {
  const today = new Date();
  return (
    <section className="board-page" aria-labelledby="board-title">
      <header className="board-page__header">
        <h1 id="board-title">任务看板</h1>
        <p className="board-page__date">
          {formatChineseDay(today)} · 农历{lunarDayName(today)}
        </p>
      </header>
      <div className="board-page__empty">
        <p className="board-page__empty-title">还没有任务</p>
        <p className="board-page__empty-hint">看板即将上线，任务会按时间排进各列。</p>
      </div>
    </section>
  );
}
