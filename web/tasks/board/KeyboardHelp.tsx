import { useId } from 'react';
import { createPortal } from 'react-dom';
import { useDialogFocus } from '../../lib/useDialogFocus';
import './KeyboardHelp.css';

/** The board's keys, as the sheet lists them: each key (or pair of keys) and what it does. */
export const BOARD_KEYS: ReadonlyArray<readonly [keys: readonly string[], action: string]> = [
  [['Tab'], '进入任务看板（回到上次所在的任务）'],
  [['↑', '↓'], '同一列的上一个、下一个任务'],
  [['←', '→'], '左边、右边一列中位置最近的任务'],
  [['Home', 'End'], '本列的第一个、最后一个任务'],
  [['Enter'], '打开任务'],
  [['空格'], '完成任务，或标记为未完成'],
  [['P'], '贴到桌面，或从桌面撕下'],
  [['Delete'], '删除任务（先确认）'],
  [['/'], '快速创建任务'],
  [['?'], '显示本帮助'],
  [['Esc'], '关闭对话框'],
];

/** The sheet of the board's keyboard shortcuts, opened with "?". */
export function KeyboardHelp({ onClose }: { onClose(): void }) {
  const titleId = useId();
  const panel = useDialogFocus({ onEscape: onClose });
  return createPortal(
    <div
      className="keyboard-help__overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={panel} className="keyboard-help" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <header className="keyboard-help__header">
          <h2 id={titleId} className="keyboard-help__title">
            键盘快捷键
          </h2>
          <button type="button" className="keyboard-help__close" aria-label="关闭" onClick={onClose}>
            ✕
          </button>
        </header>
        <dl className="keyboard-help__list">
          {BOARD_KEYS.map(([keys, action]) => (
            <div key={action} className="keyboard-help__row">
              <dt>
                {keys.map((key) => (
                  <kbd key={key}>{key}</kbd>
                ))}
              </dt>
              <dd>{action}</dd>
            </div>
          ))}
        </dl>
        <p className="keyboard-help__note">在输入框中输入时，这些按键照常输入文字。</p>
      </div>
    </div>,
    document.body,
  );
}
