import { useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { isGuest, useAuthStore } from '../lib/account/authStore';
import { toast } from '../lib/toast';
import { dispatchWindowEvent, WINDOW_EVENTS } from '../lib/windowEvents';
import { useAiStore, type AiMessage, type BreakdownResult } from './aiStore';
import { DraftCard, DraftSummary } from './DraftCard';
import { BinIcon, CrossIcon, SendIcon, SparkleIcon } from './icons';
import { useOnline } from './useOnline';
import './assistant.css';

const QUICK_PROMPTS = [
  { label: '💡 "下周三前整理竞品分析报告..."', text: '下周三前整理竞品分析报告，重点看定价策略' },
  { label: '🔨 "帮我拆解准备Q2汇报PPT..."', text: '帮我拆解"准备Q2汇报PPT"这个任务' },
];

const BADGES: Record<string, string> = { high: '高', medium: '中' };

export const openLogin = () => dispatchWindowEvent(WINDOW_EVENTS.openLogin);

export function useIsGuest(): boolean {
  const user = useAuthStore((s) => s.user);
  return !user || isGuest(user);
}

function Subtasks({ breakdown }: { breakdown: BreakdownResult }) {
  return (
    <>
      <ol className="ai-subtasks">
        {breakdown.subtasks.map((subtask, i) => (
          <li key={i} className="ai-subtasks__item">
            <span className="ai-subtasks__index">{i + 1}</span>
            <span className="ai-subtasks__title">{subtask.title}</span>
            {subtask.duration ? <span className="ai-subtasks__minutes">{subtask.duration}分钟</span> : null}
            {subtask.importance && (
              <span className={`ai-badge ai-badge--${subtask.importance in BADGES ? subtask.importance : 'low'}`}>
                {BADGES[subtask.importance] ?? '低'}
              </span>
            )}
          </li>
        ))}
      </ol>
      {breakdown.followUpQuestion && <p className="ai-followup">💬 {breakdown.followUpQuestion}</p>}
    </>
  );
}

function Bubble({ message, editable }: { message: AiMessage; editable: boolean }) {
  const updateDraft = useAiStore((s) => s.updateDraft);
  const mine = message.role === 'user';
  const breakdown = message.subtaskDraft && message.subtaskDraft.subtasks?.length > 0;
  // The streaming placeholder before its first chunk: the typing dots stand for it.
  if (!message.content && !message.taskDraft && !breakdown) return null;
  return (
    <div className={mine ? 'ai-bubble ai-bubble--user' : 'ai-bubble ai-bubble--assistant'}>
      <div className="ai-bubble__text">{message.content}</div>
      {message.taskDraft &&
        (editable ? (
          <DraftCard draft={message.taskDraft} onChange={updateDraft} />
        ) : (
          <DraftSummary draft={message.taskDraft} confirmed={message.draftConfirmed === true} />
        ))}
      {breakdown && <Subtasks breakdown={message.subtaskDraft!} />}
    </div>
  );
}

/** Within this distance of the end the conversation counts as read to the end. */
const AT_END_PX = 48;

function Conversation({ onPrompt }: { onPrompt(text: string): void }) {
  const messages = useAiStore((s) => s.messages);
  const isLoading = useAiStore((s) => s.isLoading);
  const pending = useAiStore((s) => (s.draftMode === 'create' && s.currentDraft !== null ? s.currentDraft : null));
  const scroller = useRef<HTMLDivElement>(null);
  const atEnd = useRef(true);
  // Edits reach the pending draft through the newest card that has one; older cards are done.
  const editableIndex = pending ? messages.map((m) => Boolean(m.taskDraft)).lastIndexOf(true) : -1;

  // A new message or the typing dots come into view, unless the user has scrolled up to read.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (element && atEnd.current) element.scrollTop = element.scrollHeight;
  }, [messages.length, isLoading]);

  return (
    <div
      className="ai-panel__conversation"
      ref={scroller}
      onScroll={(event) => {
        const element = event.currentTarget;
        atEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight <= AT_END_PX;
      }}
    >
      {messages.length === 0 ? (
        <div className="ai-welcome">
          <div className="ai-welcome__icon" aria-hidden="true">
            🤖
          </div>
          <h3>AI 任务助手</h3>
          <p>用自然语言告诉我你想做什么，我来帮你创建任务、拆解任务或生成排程建议</p>
          {QUICK_PROMPTS.map((prompt) => (
            <button key={prompt.text} type="button" className="ai-welcome__prompt" onClick={() => onPrompt(prompt.text)}>
              {prompt.label}
            </button>
          ))}
        </div>
      ) : (
        messages.map((message, i) => <Bubble key={message.id} message={message} editable={i === editableIndex} />)
      )}
      {isLoading && (
        <div className="ai-bubble ai-bubble--assistant ai-typing" aria-label="AI 正在回复">
          {[0, 150, 300].map((delay) => (
            <span key={delay} className="ai-typing__dot" style={{ animationDelay: `${delay}ms` }} />
          ))}
        </div>
      )}
    </div>
  );
}

function ConfirmationBar() {
  const draftMode = useAiStore((s) => s.draftMode);
  const draft = useAiStore((s) => s.currentDraft);
  const { confirmDraft, confirmBreakdown, discardDraft, updateDraft } = useAiStore.getState();
  if (!draft || !draftMode) return null;
  if (draftMode === 'create') {
    return (
      <div className="ai-confirm">
        <button type="button" className="ai-confirm__primary" onClick={() => void confirmDraft()}>
          ✓ 确认创建
        </button>
        <button type="button" className="ai-confirm__secondary" onClick={discardDraft}>
          ✕ 放弃
        </button>
      </div>
    );
  }
  const missingDue = !draft.dueDate;
  const create = () => {
    if (!draft.dueDate) {
      toast.error('请先为父任务设置截止时间');
      return;
    }
    confirmBreakdown().catch((error: unknown) => {
      toast.error((error instanceof Error && error.message) || '创建失败，请稍后重试');
    });
  };
  return (
    <div className="ai-confirm ai-confirm--breakdown">
      {/* The card scrolls inside the bar; the buttons below it always stay in view. */}
      <div className="ai-confirm__body">
        <div className="ai-confirm__label">父任务（可编辑）</div>
        <DraftCard draft={draft} onChange={updateDraft} />
      </div>
      {missingDue && <p className="ai-confirm__warning">请先为父任务设置截止时间，才能创建子任务</p>}
      <div className="ai-confirm__buttons">
        <button type="button" className="ai-confirm__primary" disabled={missingDue} onClick={create}>
          ✓ 创建父任务及子任务
        </button>
        <button type="button" className="ai-confirm__secondary" onClick={discardDraft}>
          ✕ 放弃
        </button>
      </div>
    </div>
  );
}

/** The assistant at the right edge of the board: a tab, the sign-in hint for guests, or the chat. */
export function AssistantPanel() {
  const isOpen = useAiStore((s) => s.isOpen);
  const isCollapsed = useAiStore((s) => s.isCollapsed);
  const isLoading = useAiStore((s) => s.isLoading);
  const { toggleOpen, close, clearMessages, sendMessage } = useAiStore.getState();
  const guest = useIsGuest();
  const online = useOnline();
  const [input, setInput] = useState('');

  if (isCollapsed && !isOpen) {
    return (
      <button type="button" className="ai-tab" title="AI 助手" aria-label="AI 助手" onClick={() => (guest ? openLogin() : toggleOpen())}>
        <SparkleIcon />
        <span className="ai-tab__text">AI</span>
      </button>
    );
  }

  const send = (text: string) => {
    const trimmed = text.trim();
    if (!trimmed || isLoading) return;
    setInput('');
    void sendMessage(trimmed);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
      event.preventDefault();
      send(input);
    }
  };
  const disabled = isLoading || !online;

  return (
    <aside className="ai-panel" aria-label="Corvane AI">
      <header className="ai-panel__header">
        <span aria-hidden="true">🤖</span>
        <h2 className="ai-panel__title">Corvane AI</h2>
        {guest ? (
          <button type="button" className="ai-icon-button" aria-label="关闭" onClick={close}>
            ✕
          </button>
        ) : (
          <>
            <button type="button" className="ai-icon-button" title="清空对话" aria-label="清空对话" onClick={clearMessages}>
              <BinIcon />
            </button>
            <button type="button" className="ai-icon-button" title="收起" aria-label="收起" onClick={close}>
              <CrossIcon />
            </button>
          </>
        )}
      </header>
      {guest ? (
        <div className="ai-guest">
          <div className="ai-guest__lock" aria-hidden="true">
            🔒
          </div>
          <p>登录后即可使用 AI 助手</p>
          <button type="button" className="ai-confirm__primary" onClick={openLogin}>
            去登录
          </button>
        </div>
      ) : (
        <>
          <Conversation
            onPrompt={(text) => {
              setInput(text);
              send(text);
            }}
          />
          <ConfirmationBar />
          <div className="ai-input">
            <input
              type="text"
              aria-label="AI 指令"
              value={input}
              disabled={disabled}
              placeholder={online ? '输入任务指令，AI帮你创建...' : '离线中，AI功能暂不可用...'}
              onChange={(e) => setInput(e.target.value)}
              onKeyDown={onKeyDown}
            />
            <button type="button" className="ai-input__send" aria-label="发送" disabled={disabled} onClick={() => send(input)}>
              <SendIcon />
            </button>
          </div>
        </>
      )}
    </aside>
  );
}
