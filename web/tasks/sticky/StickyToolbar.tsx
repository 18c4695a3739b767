import { useState } from 'react';

export const NOTE_COLORS = [
  { label: '浅黄', value: '#FEF9C3' },
  { label: '浅蓝', value: '#DBEAFE' },
  { label: '浅绿', value: '#DCFCE7' },
  { label: '浅粉', value: '#FCE7F3' },
  { label: '白色', value: '#FFFFFF' },
];

interface Props {
  alwaysOnTop: boolean;
  onToggleOnTop(): void;
  onColor(color: string): void;
  onComplete(): void;
  onTearOff(): void;
}

export function StickyToolbar({ alwaysOnTop, onToggleOnTop, onColor, onComplete, onTearOff }: Props) {
  const [palette, setPalette] = useState(false);
  const onTopLabel = alwaysOnTop ? '置顶中（点击取消）' : '置顶';
  return (
    <div className="sticky-toolbar" role="toolbar" aria-label="便签操作">
      <button
        type="button"
        className={alwaysOnTop ? 'sticky-toolbar__button sticky-toolbar__button--on' : 'sticky-toolbar__button'}
        title={onTopLabel}
        aria-label={onTopLabel}
        aria-pressed={alwaysOnTop}
        onClick={onToggleOnTop}
      >
        <svg viewBox="0 0 16 16" width="13" height="13" aria-hidden="true">
          <path d="M6 1.5h4l-.5 4 2.5 2.5v1H4v-1L6.5 5.5zM8 9v5.5" fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinejoin="round" />
        </svg>
      </button>
      <button type="button" className="sticky-toolbar__button" title="换底色" aria-label="换底色" aria-expanded={palette} onClick={() => setPalette(!palette)}>
        <svg viewBox="0 0 16 16" width="13" height="13" aria-hidden="true">
          <circle cx="8" cy="8" r="6" fill="none" stroke="currentColor" strokeWidth="1.3" />
          <circle cx="8" cy="5" r="1.2" fill="currentColor" />
          <circle cx="5.2" cy="9" r="1.2" fill="currentColor" />
          <circle cx="10.8" cy="9" r="1.2" fill="currentColor" />
        </svg>
      </button>
      <button type="button" className="sticky-toolbar__button" title="完成任务" aria-label="完成任务" onClick={onComplete}>
        <svg viewBox="0 0 16 16" width="13" height="13" aria-hidden="true">
          <path d="M3 8.5l3 3 7-7" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      </button>
      <button type="button" className="sticky-toolbar__button" title="撕下便签" aria-label="撕下便签" onClick={onTearOff}>
        <svg viewBox="0 0 16 16" width="13" height="13" aria-hidden="true">
          <path d="M4 4l8 8M12 4l-8 8" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
        </svg>
      </button>
      {palette && (
        <div className="sticky-toolbar__palette">
          {NOTE_COLORS.map(({ label, value }) => (
            <button
              key={value}
              type="button"
              className="sticky-toolbar__swatch"
              title={label}
              aria-label={label}
              style={{ background: value }}
              onClick={() => {
                onColor(value);
                setPalette(false);
              }}
            />
          ))}
        </div>
      )}
    </div>
  );
}
