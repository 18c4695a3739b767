import { Link } from 'react-router-dom';
import './NotFoundPage.css';

/** What an unknown route shows: the frame stays, with a way back to the board. */
export function NotFoundPage() {
  return (
    <section className="not-found-page" aria-labelledby="not-found-title">
      <h1 id="not-found-title" className="not-found-page__title">
        页面不存在
      </h1>
      <Link to="/" className="not-found-page__back">
        返回任务看板
      </Link>
    </section>
  );
}
