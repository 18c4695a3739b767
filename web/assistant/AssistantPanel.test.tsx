import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../lib/account/authStore';
import type { User } from '../lib/api/userApi';
import { useToastStore } from '../lib/toast';
import { initialAiState, useAiStore, type TaskDraft } from './aiStore';
import { AssistantPanel } from './AssistantPanel';
import { GuideDialog } from './GuideDialog';

const signIn = (role: string | null) =>
  useAuthStore.setState({ user: role ? ({ id: 'u1', role, nickname: 'n' } as User) : null });

const openLoginEvents = () => {
  const heard = vi.fn();
  window.addEventListener('corvane:open-login', heard);
  return heard;
};

const local = (day: number, hour: number) => new Date(2026, 11, day, hour, 0).toISOString();

beforeEach(() => {
  useAiStore.setState(initialAiState());
  signIn('USER');
});

afterEach(() => {
  vi.restoreAllMocks();
  useToastStore.getState().clearToasts();
});

describe('AssistantPanel for guests', () => {
  it.each([['GUEST'], [null]])('sends %s to sign-in from the tab and never shows the conversation', (role) => {
    signIn(role);
    const heard = openLoginEvents();
    const { rerender } = render(<AssistantPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'AI 助手' }));
    expect(heard).toHaveBeenCalledTimes(1);
    expect(useAiStore.getState().isOpen).toBe(false);

    act(() => useAiStore.setState({ isOpen: true, isCollapsed: false, messages: [{ id: 'a', role: 'user', content: '秘密', timestamp: 1 }] }));
    rerender(<AssistantPanel />);
    expect(screen.getByText('登录后即可使用 AI 助手')).toBeTruthy();
    expect(screen.queryByText('秘密')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '去登录' }));
    expect(heard).toHaveBeenCalledTimes(2);
  });
});

describe('AssistantPanel conversation', () => {
  const open = () => {
    render(<AssistantPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'AI 助手' }));
  };

  it('sends a quick prompt at once, and the prompts go once there is a message', () => {
    const send = vi.fn().mockResolvedValue(undefined);
    useAiStore.setState({ sendMessage: send });
    open();
    fireEvent.click(screen.getByRole('button', { name: /下周三前整理竞品分析报告/ }));
    expect(send).toHaveBeenCalledWith('下周三前整理竞品分析报告，重点看定价策略');
    act(() => useAiStore.setState({ messages: [{ id: 'a', role: 'user', content: '你好', timestamp: 1 }] }));
    expect(screen.queryByRole('button', { name: /帮我拆解准备Q2汇报PPT/ })).toBeNull();
  });

  it('sends the trimmed text on Enter and ignores a blank one', () => {
    const send = vi.fn().mockResolvedValue(undefined);
    useAiStore.setState({ sendMessage: send });
    open();
    const field = screen.getByRole('textbox', { name: 'AI 指令' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(send).not.toHaveBeenCalled();
    expect(field.value).toBe('   ');
    fireEvent.change(field, { target: { value: '  明天开会 ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(send).toHaveBeenCalledWith('明天开会');
    expect(field.value).toBe('');
  });

  it('disables the input while loading and offline, with the offline placeholder', () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    open();
    const field = screen.getByRole('textbox', { name: 'AI 指令' }) as HTMLInputElement;
    expect(field.disabled).toBe(true);
    expect(field.placeholder).toBe('离线中，AI功能暂不可用...');
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(true);
    act(() => {
      window.dispatchEvent(new Event('online'));
    });
    expect(field.disabled).toBe(false);
    expect(field.placeholder).toBe('输入任务指令，AI帮你创建...');
    act(() => useAiStore.setState({ isLoading: true }));
    expect(field.disabled).toBe(true);
  });

  it('shows the model text as text, never as markup', () => {
    useAiStore.setState({ messages: [{ id: 'a', role: 'assistant', content: '<img src=x onerror=alert(1)>', timestamp: 1 }] });
    open();
    expect(screen.getByText('<img src=x onerror=alert(1)>')).toBeTruthy();
    expect(document.querySelector('img')).toBeNull();
  });
});

describe('conversation scrolling and placeholders', () => {
  const say = (id: string, content: string) => ({ id, role: 'assistant' as const, content, timestamp: 1 });

  function openWithLayout() {
    useAiStore.setState({ messages: [say('a', '你好')] });
    render(<AssistantPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'AI 助手' }));
    const area = document.querySelector('.ai-panel__conversation') as HTMLElement;
    // jsdom lays nothing out: a 300-pixel view on 1000 pixels of conversation.
    Object.defineProperty(area, 'scrollHeight', { configurable: true, get: () => 1000 });
    Object.defineProperty(area, 'clientHeight', { configurable: true, get: () => 300 });
    return area;
  }

  it.each([
    ['follows a new reply while the end was in view', 700, 1000],
    ['stays where the user scrolled up to read', 100, 100],
  ])('%s', (_case, scrolledTo, expected) => {
    const area = openWithLayout();
    area.scrollTop = scrolledTo;
    fireEvent.scroll(area);
    act(() => useAiStore.setState(({ messages }) => ({ messages: [...messages, say('b', '新的回复')] })));
    expect(area.scrollTop).toBe(expected);
  });

  it('draws no empty bubble for a reply that has not started; the typing dots stand for it', () => {
    useAiStore.setState({ messages: [{ ...say('u', '明天开会'), role: 'user' }, say('p', '')], isLoading: true });
    render(<AssistantPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'AI 助手' }));
    expect([...document.querySelectorAll('.ai-bubble__text')].map((bubble) => bubble.textContent)).toEqual(['明天开会']);
    expect(screen.getByLabelText('AI 正在回复')).toBeTruthy();
  });
});

describe('draft card', () => {
  const showDraft = (draft: TaskDraft) => {
    useAiStore.setState({
      messages: [{ id: 'a', role: 'assistant', content: '已理解您的需求，为您生成以下任务：', timestamp: 1, taskDraft: draft }],
      currentDraft: draft,
      draftMode: 'create',
    });
    render(<AssistantPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'AI 助手' }));
  };

  it('moves the due time with a preset when there is a start', () => {
    showDraft({ title: 'T', startDate: local(17, 14), importance: 'medium', tags: [] });
    fireEvent.click(screen.getByRole('button', { name: '1时' }));
    expect(useAiStore.getState().currentDraft).toMatchObject({ duration: 60, dueDate: local(17, 15) });
    expect(useAiStore.getState().messages[0].taskDraft).toMatchObject({ duration: 60, dueDate: local(17, 15) });
  });

  it('only highlights the preset without a start; custom minutes are clamped to 1440', () => {
    showDraft({ title: 'T', importance: 'medium', tags: [] });
    fireEvent.click(screen.getByRole('button', { name: '1时' }));
    expect(screen.getByRole('button', { name: '1时' }).getAttribute('aria-pressed')).toBe('true');
    expect(useAiStore.getState().currentDraft).toEqual({ title: 'T', importance: 'medium', tags: [] });
    fireEvent.click(screen.getByRole('button', { name: '自定义截止' }));
    fireEvent.change(screen.getByRole('spinbutton', { name: '分钟数' }), { target: { value: '2000' } });
    expect(useAiStore.getState().currentDraft?.duration).toBe(1440);
  });

  it('creates with "✓ 确认创建" and sets importance with its buttons', () => {
    const confirm = vi.fn().mockResolvedValue(undefined);
    useAiStore.setState({ confirmDraft: confirm });
    showDraft({ title: 'T', importance: 'medium', tags: ['工作'], followUpQuestion: '几点？' });
    expect(screen.getByText('工作')).toBeTruthy();
    expect(screen.getByText('💬 几点？')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '高' }));
    expect(useAiStore.getState().currentDraft?.importance).toBe('high');
    fireEvent.click(screen.getByRole('button', { name: '✓ 确认创建' }));
    expect(confirm).toHaveBeenCalled();
  });
});

describe('draft cards that are no longer pending', () => {
  const draft: TaskDraft = { title: '周会纪要', startDate: local(17, 14), duration: 60, dueDate: local(17, 15), importance: 'high', tags: ['会议'] };
  const message = (id: string, extra: object = {}) => ({ id, role: 'assistant' as const, content: '已理解您的需求，为您生成以下任务：', timestamp: 1, taskDraft: draft, ...extra });

  it.each([
    { name: 'the pending one is a form', messages: [message('a')], pending: true, form: true, confirmed: false },
    { name: 'a confirmed one says so and is text', messages: [message('a', { draftConfirmed: true })], pending: false, form: false, confirmed: true },
    { name: 'a discarded one is text', messages: [message('a')], pending: false, form: false, confirmed: false },
    { name: 'an older one beside a pending one is text', messages: [message('a'), message('b')], pending: true, form: true, confirmed: false },
  ])('$name', ({ messages, pending, form, confirmed }) => {
    useAiStore.setState({ messages, currentDraft: pending ? draft : null, draftMode: pending ? 'create' : null });
    render(<AssistantPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'AI 助手' }));
    expect(screen.queryAllByRole('textbox', { name: '任务标题' })).toHaveLength(form ? 1 : 0);
    expect(screen.queryAllByText('✓ 已创建')).toHaveLength(confirmed ? 1 : 0);
    const cards = document.querySelectorAll('.ai-bubble--assistant .ai-draft');
    // The newest card is the form when one is pending; every other card reads as text.
    const last = cards[cards.length - 1];
    expect(last.querySelector('input') !== null).toBe(form);
    for (const card of [...cards].slice(0, -1)) expect(card.querySelector('input, button')).toBeNull();
    if (!form) expect(last.textContent).toContain('周会纪要');
  });
});

describe('breakdown confirmation', () => {
  it('waits for a parent due date, then creates and reports failures as toasts', async () => {
    const confirm = vi.fn().mockRejectedValue(new Error('父任务不存在'));
    useAiStore.setState({
      isOpen: true,
      isCollapsed: false,
      messages: [
        { id: 'a', role: 'assistant', content: '已为您拆解出 2 个子任务：', timestamp: 1, subtaskDraft: { subtasks: [{ title: '列提纲', duration: 30, importance: 'high' }, { title: '做页面', importance: 'odd' }] } },
      ],
      currentDraft: { title: '准备汇报', importance: 'medium', tags: [], allDay: false },
      currentSubtasks: { subtasks: [{ title: '列提纲' }, { title: '做页面' }] },
      draftMode: 'breakdown',
      confirmBreakdown: confirm,
    });
    render(<AssistantPanel />);
    expect(screen.getByText('30分钟')).toBeTruthy();
    // An unknown importance shows as the green "低" badge.
    expect(document.querySelector('.ai-badge--low')?.textContent).toBe('低');
    const create = screen.getByRole('button', { name: '✓ 创建父任务及子任务' }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    expect(screen.getByText('请先为父任务设置截止时间，才能创建子任务')).toBeTruthy();

    act(() => useAiStore.getState().updateDraft({ dueDate: local(20, 10) }));
    expect(create.disabled).toBe(false);
    await act(async () => fireEvent.click(create));
    expect(confirm).toHaveBeenCalled();
    expect(useToastStore.getState().toasts.map((t) => [t.type, t.message])).toEqual([['error', '父任务不存在']]);
  });
});

describe('GuideDialog', () => {
  it.each([
    ['USER', '立即体验', 0, true],
    ['GUEST', '去登录', 1, false],
  ])('for %s offers "%s" and remembers it was seen', (role, label, logins, opens) => {
    signIn(role);
    useAiStore.setState({ hasSeenGuide: false });
    const heard = openLoginEvents();
    render(<GuideDialog />);
    expect(screen.getByRole('dialog', { name: '试试 Corvane AI 助手！' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: label }));
    expect(heard).toHaveBeenCalledTimes(logins);
    expect(useAiStore.getState().isOpen).toBe(opens);
    expect(localStorage.getItem('corvane:ai-guide-seen')).toBe('true');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('"稍后再说" only dismisses it', () => {
    useAiStore.setState({ hasSeenGuide: false });
    render(<GuideDialog />);
    fireEvent.click(screen.getByRole('button', { name: '稍后再说' }));
    expect(useAiStore.getState()).toMatchObject({ hasSeenGuide: true, isOpen: false });
  });

  it('takes focus, keeps Tab inside, and is dismissed by Escape like "稍后再说"', async () => {
    const user = userEvent.setup();
    useAiStore.setState({ hasSeenGuide: false });
    render(
      <>
        <button>页面</button>
        <GuideDialog />
      </>,
    );
    const primary = screen.getByRole('button', { name: '立即体验' });
    await waitFor(() => expect(document.activeElement).toBe(primary));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '稍后再说' }));
    await user.tab();
    expect(document.activeElement).toBe(primary);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(useAiStore.getState()).toMatchObject({ hasSeenGuide: true, isOpen: false });
  });
});
