import { useDialogFocus } from '../lib/useDialogFocus';
import { useAiStore } from './aiStore';
import { openLogin, useIsGuest } from './AssistantPanel';

const FEATURES = [
  { icon: '📅', title: '智能排程', text: '一键生成今日最优执行计划' },
  { icon: '📝', title: '语音创建', text: '说句话就能创建结构化任务' },
  { icon: '🔨', title: '任务拆解', text: '复杂任务自动拆成子任务' },
];

/** The one-time introduction of the assistant on the board. */
export function GuideDialog() {
  const hasSeenGuide = useAiStore((s) => s.hasSeenGuide);
  const guest = useIsGuest();
  // Escape means "later": the guide is dismissed, as with its own button.
  const dialog = useDialogFocus({ active: !hasSeenGuide, onEscape: () => useAiStore.getState().markGuideSeen() });
  if (hasSeenGuide) return null;
  const { markGuideSeen, toggleOpen } = useAiStore.getState();
  return (
    <div className="ai-guide__backdrop">
      <div ref={dialog} className="ai-guide" role="dialog" aria-modal="true" aria-labelledby="ai-guide-title">
        <div className="ai-guide__icon" aria-hidden="true">
          🤖
        </div>
        <h2 id="ai-guide-title">试试 Corvane AI 助手！</h2>
        <p className="ai-guide__lead">AI 可以帮你智能排程、语音创建任务、自动拆解复杂任务</p>
        <ul className="ai-guide__list">
          {FEATURES.map((feature) => (
            <li key={feature.title}>
              <span aria-hidden="true">{feature.icon}</span>
              <strong>{feature.title}</strong>
              <span>{feature.text}</span>
            </li>
          ))}
        </ul>
        <button
          type="button"
          className="ai-confirm__primary"
          onClick={() => {
            markGuideSeen();
            if (guest) openLogin();
            else toggleOpen();
          }}
        >
          {guest ? '去登录' : '立即体验'}
        </button>
        <button type="button" className="ai-guide__later" onClick={markGuideSeen}>
          稍后再说
        </button>
      </div>
    </div>
  );
}
