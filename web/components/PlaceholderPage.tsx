import './PlaceholderPage.css';

interface PlaceholderPageProps {
  title: string;
  hint?: string;
}

/** Stands in for a page that is not built yet. */
export function PlaceholderPage({ title, hint = '该页面即将推出' }: PlaceholderPageProps) {
  return (
    <section className="placeholder-page" aria-labelledby="placeholder-title">
      <h1 id="placeholder-title" className="placeholder-page__title">
        {title}
      </h1>
      <p className="placeholder-page__hint">{hint}</p>
    </section>
  );
}
