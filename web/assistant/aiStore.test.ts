import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { aiApi, type StreamChunk } from '../lib/api/aiApi';
import { connectTaskPort, initialAiState, MESSAGES_KEY, TEXTS, useAiStore, type AiMessage, type TaskDraft } from './aiStore';

const store = () => useAiStore.getState();
const stored = () => JSON.parse(localStorage.getItem(MESSAGES_KEY) ?? '[]') as AiMessage[];
const lastMessage = () => store().messages[store().messages.length - 1];

async function* chunks(...contents: string[]): AsyncGenerator<StreamChunk> {
  for (const content of contents) yield { content };
}

const draft: TaskDraft = { title: '整理报告', startDate: '2026-12-23T09:00:00.000Z', duration: 60, importance: 'medium', tags: [] };
const port = {
  addTask: vi.fn(async (_fields: Record<string, unknown>) => ({})),
  updateTask: vi.fn(async (_taskId: string, _fields: Record<string, unknown>) => undefined),
  showTask: vi.fn(async (_taskId: string) => undefined),
};

beforeEach(() => {
  useAiStore.setState(initialAiState());
  port.addTask.mockReset().mockResolvedValue({});
  port.updateTask.mockReset().mockResolvedValue(undefined);
  port.showTask.mockReset().mockResolvedValue(undefined);
  connectTaskPort(port);
});

afterEach(() => vi.restoreAllMocks());

describe('sendMessage, streaming path', () => {
  it('shows only the thinking text while chunks arrive, then the draft found in them', async () => {
    const seen: string[] = [];
    vi.spyOn(aiApi, 'parseTaskStream').mockImplementation(async function* () {
      yield { content: '好的：{"title":"整理' };
      seen.push(lastMessage().content);
      yield { content: '报告","importance":"high","tags":[]}' };
      seen.push(lastMessage().content);
    });
    await store().sendMessage('下周三前整理报告');
    expect(seen).toEqual([TEXTS.thinking, TEXTS.thinking]);
    const [user, answer] = store().messages;
    expect(user).toMatchObject({ role: 'user', content: '下周三前整理报告' });
    expect(user.id).toMatch(/^[0-9a-f]{8}$/);
    expect(answer).toMatchObject({ role: 'assistant', content: TEXTS.understood, taskDraft: { title: '整理报告' } });
    expect(store()).toMatchObject({ isLoading: false, draftMode: 'create', currentDraft: { title: '整理报告' } });
    expect(stored().map((m) => m.content)).toEqual(['下周三前整理报告', TEXTS.understood]);
  });

  it('answers that nothing was understood when the stream ends without an object', async () => {
    vi.spyOn(aiApi, 'parseTaskStream').mockImplementation(() => chunks());
    await store().sendMessage('嗯');
    expect(lastMessage().content).toBe(TEXTS.notUnderstood);
    expect(store()).toMatchObject({ currentDraft: null, draftMode: null, isLoading: false });
  });

  it.each([
    ['AI 流式响应中断，请重试', 'AI 流式响应中断，请重试', ['{']],
    ['Network error: Failed to fetch', TEXTS.unavailable, ['{']],
    ['Network error: Failed to fetch', TEXTS.unavailable, []],
  ])('records a failure "%s" as "%s" in place of the placeholder (chunks before it: %j)', async (message, shown, before) => {
    vi.spyOn(aiApi, 'parseTaskStream').mockImplementation(async function* () {
      yield* chunks(...before);
      throw new Error(message);
    });
    await store().sendMessage('明天开会');
    // No empty or thinking bubble is left above the error.
    expect(store().messages.map((m) => m.content)).toEqual(['明天开会', shown]);
    expect(stored().map((m) => m.content)).toEqual(['明天开会', shown]);
    expect(store().isLoading).toBe(false);
  });

  it('clears a pending draft and schedule result without a message when a new text is sent', async () => {
    useAiStore.setState({ currentDraft: draft, draftMode: 'create', scheduleResult: { mapped: { L4: [], L3: [], L2: [] }, suggestions: [] } });
    let during: unknown;
    vi.spyOn(aiApi, 'parseTaskStream').mockImplementation(async function* () {
      during = { draft: store().currentDraft, mode: store().draftMode, schedule: store().scheduleResult, loading: store().isLoading };
      yield* chunks();
    });
    await store().sendMessage('随便说说');
    expect(during).toEqual({ draft: null, mode: null, schedule: null, loading: true });
  });
});

describe('sendMessage, chat path', () => {
  const chat = (data: unknown, success = true) => vi.spyOn(aiApi, 'chat').mockResolvedValue({ success, data } as never);

  it('sends the last six records before the text as context', async () => {
    const history = Array.from({ length: 8 }, (_, i) => ({ id: `m${i}`, role: 'user' as const, content: `第${i}条`, timestamp: i }));
    useAiStore.setState({ messages: history });
    const spy = chat({ intent: 'schedule', result: { mapped: { L4: [], L3: [], L2: [] }, suggestions: [] } });
    await store().sendMessage('帮我排一下');
    expect(spy.mock.calls[0][0]).toBe('帮我排一下');
    expect(spy.mock.calls[0][1].map((m) => m.content)).toEqual(['第2条', '第3条', '第4条', '第5条', '第6条', '第7条']);
    expect(lastMessage().content).toBe(TEXTS.schedule);
    expect(store().scheduleResult).toEqual({ mapped: { L4: [], L3: [], L2: [] }, suggestions: [] });
  });

  it('turns a breakdown into pending subtasks with an undated parent draft', async () => {
    const result = { parentTask: { id: 'p1', title: '准备汇报', description: '' }, subtasks: [{ title: 'A' }, { title: 'B' }] };
    chat({ intent: 'breakdown', result });
    await store().sendMessage('拆解准备汇报');
    expect(lastMessage()).toMatchObject({ content: '已为您拆解出 2 个子任务：', subtaskDraft: result });
    expect(store()).toMatchObject({ draftMode: 'breakdown', currentSubtasks: result });
    expect(store().currentDraft).toEqual({ title: '准备汇报', importance: 'medium', tags: [], allDay: false });
    // The service made the parent as it answered: the board shows it now, not after a restart.
    expect(port.showTask).toHaveBeenCalledWith('p1');
  });

  it('says so when a breakdown has no subtasks, keeping only the parent draft', async () => {
    chat({ intent: 'breakdown', result: { parentTask: { title: 'X', description: '说明' }, subtasks: [] } });
    await store().sendMessage('拆了它');
    expect(port.showTask).not.toHaveBeenCalled();
    expect(lastMessage().content).toBe(TEXTS.noBreakdown);
    expect(store()).toMatchObject({ draftMode: null, currentSubtasks: null, currentDraft: { title: 'X', description: '说明' } });
  });

  it('uses the local intent when the reply names none, and any other intent gives a draft', async () => {
    chat({ result: { mapped: { L4: [], L3: [], L2: [] }, suggestions: [] } });
    await store().sendMessage('今天安排');
    expect(lastMessage().content).toBe(TEXTS.schedule);

    chat({ intent: 'parse', result: draft });
    await store().sendMessage('规划一下');
    expect(lastMessage()).toMatchObject({ content: TEXTS.understood, taskDraft: draft });
    expect(store()).toMatchObject({ draftMode: 'create', currentDraft: draft });
  });

  it.each([
    ['an unsuccessful reply', () => chat(null, false)],
    ['a reply without data', () => chat(undefined)],
    ['a failed request', () => vi.spyOn(aiApi, 'chat').mockRejectedValue(new Error('请求失败'))],
  ])('records %s as the service being unavailable', async (_name, arrange) => {
    arrange();
    await store().sendMessage('拆解写周报');
    expect(lastMessage().content).toBe(TEXTS.unavailable);
    expect(store().isLoading).toBe(false);
    expect(stored().map((m) => m.content)).toEqual(['拆解写周报', TEXTS.unavailable]);
  });
});

describe('updateDraft', () => {
  it('merges into the pending draft and into the newest record that carries one, then writes', () => {
    const older: AiMessage = { id: 'a', role: 'assistant', content: 'x', timestamp: 1, taskDraft: { ...draft, title: '旧' } };
    const newer: AiMessage = { id: 'b', role: 'assistant', content: 'y', timestamp: 2, taskDraft: draft };
    useAiStore.setState({ messages: [older, newer], currentDraft: draft, draftMode: 'create' });
    store().updateDraft({ title: '新标题' });
    expect(store().currentDraft?.title).toBe('新标题');
    expect(store().messages.map((m) => m.taskDraft?.title)).toEqual(['旧', '新标题']);
    expect(stored().map((m) => m.taskDraft?.title)).toEqual(['旧', '新标题']);
  });

  it('changes nothing once the draft is gone, and only the parent draft in breakdown mode', () => {
    const message: AiMessage = { id: 'b', role: 'assistant', content: 'y', timestamp: 2, taskDraft: draft };
    useAiStore.setState({ messages: [message] });
    store().updateDraft({ title: '迟到的修改' });
    expect(store().messages[0].taskDraft?.title).toBe('整理报告');
    expect(store().currentDraft).toBeNull();

    useAiStore.setState({ currentDraft: { ...draft, title: '父' }, draftMode: 'breakdown' });
    store().updateDraft({ dueDate: '2026-12-20T09:00:00.000Z' });
    expect(store().currentDraft?.dueDate).toBe('2026-12-20T09:00:00.000Z');
    expect(store().messages[0].taskDraft?.dueDate).toBeUndefined();
  });
});

describe('confirmDraft', () => {
  it('creates the task from the draft and notes it in memory only', async () => {
    useAiStore.setState({ currentDraft: { ...draft, allDay: true }, draftMode: 'create' });
    await store().confirmDraft();
    expect(port.addTask).toHaveBeenCalledWith({
      title: '整理报告',
      description: undefined,
      duration: null,
      startDate: draft.startDate,
      dueDate: undefined,
      allDay: true,
      importance: 'medium',
      tags: [],
    });
    expect(lastMessage().content).toBe('✅ 任务「整理报告」已创建成功！');
    expect(store()).toMatchObject({ currentDraft: null, draftMode: null });
    expect(stored()).toEqual([]);
  });

  it('marks the card it came from as confirmed, and keeps that mark', async () => {
    const earlier = { id: 'a1', role: 'assistant', content: TEXTS.understood, timestamp: 1, taskDraft: { ...draft, title: '旧的' } } as const;
    const newest = { id: 'a2', role: 'assistant', content: TEXTS.understood, timestamp: 2, taskDraft: draft } as const;
    useAiStore.setState({ messages: [earlier, newest], currentDraft: draft, draftMode: 'create' });
    await store().confirmDraft();
    expect(store().messages.map((m) => m.draftConfirmed ?? false)).toEqual([false, true, false]);
    expect(stored().map((m) => [m.id, m.draftConfirmed ?? false])).toEqual([
      ['a1', false],
      ['a2', true],
    ]);
  });

  it('leaves the draft pending when creating fails', async () => {
    port.addTask.mockRejectedValue(new Error('请求失败'));
    useAiStore.setState({ currentDraft: draft, draftMode: 'create' });
    await expect(store().confirmDraft()).rejects.toThrow('请求失败');
    expect(store().currentDraft).toEqual(draft);
  });
});

describe('confirmBreakdown', () => {
  const subtasks = { parentTask: { id: 'p1', title: '准备汇报' }, subtasks: [{ title: 'A', duration: 30 }, { title: 'B', duration: 120, importance: 'high' }] };

  it('refuses without a valid parent due date and creates nothing', async () => {
    for (const dueDate of [undefined, 'not a date']) {
      useAiStore.setState({ currentSubtasks: subtasks, draftMode: 'breakdown', currentDraft: { ...draft, dueDate } });
      await expect(store().confirmBreakdown()).rejects.toThrow('请先为父任务设置截止时间');
    }
    expect(port.addTask).not.toHaveBeenCalled();
    expect(port.updateTask).not.toHaveBeenCalled();
  });

  it('updates the parent, then creates the subtasks in order laid out before its due time', async () => {
    const due = new Date(2026, 11, 17, 10, 0);
    useAiStore.setState({ currentSubtasks: subtasks, draftMode: 'breakdown', currentDraft: { ...draft, title: '准备汇报', dueDate: due.toISOString() } });
    // Showing the parent is tried again; its failure does not stop the confirmation.
    port.showTask.mockRejectedValueOnce(new Error('离线'));
    await store().confirmBreakdown();
    expect(port.showTask).toHaveBeenCalledWith('p1');
    expect(port.updateTask).toHaveBeenCalledWith('p1', expect.objectContaining({ title: '准备汇报', dueDate: due.toISOString() }));
    expect(port.addTask.mock.calls.map(([fields]) => fields)).toEqual([
      {
        title: 'A',
        duration: 30,
        importance: 'medium',
        parentId: 'p1',
        startDate: new Date(2026, 11, 16, 15, 30).toISOString(),
        dueDate: new Date(2026, 11, 16, 16, 0).toISOString(),
      },
      {
        title: 'B',
        duration: 120,
        importance: 'high',
        parentId: 'p1',
        startDate: new Date(2026, 11, 16, 16, 0).toISOString(),
        dueDate: due.toISOString(),
      },
    ]);
    expect(lastMessage().content).toBe('✅ 已创建父任务「准备汇报」及 2 个子任务！');
    expect(store()).toMatchObject({ currentDraft: null, currentSubtasks: null, draftMode: null });
  });

  it('creates subtasks without a parent when the breakdown names none', async () => {
    useAiStore.setState({
      currentSubtasks: { subtasks: [{ title: 'A' }] },
      draftMode: 'breakdown',
      currentDraft: { ...draft, dueDate: new Date(2026, 11, 17, 12).toISOString() },
    });
    await store().confirmBreakdown();
    expect(port.updateTask).not.toHaveBeenCalled();
    expect(port.addTask).toHaveBeenCalledWith(expect.objectContaining({ parentId: null, duration: null, importance: 'medium' }));
    expect(lastMessage().content).toBe('✅ 已创建父任务「未命名」及 1 个子任务！');
  });
});

describe('the stored conversation', () => {
  it('keeps the newest 50 records and reads them back once at the first opening', async () => {
    const many = Array.from({ length: 50 }, (_, i) => ({ id: `m${i}`, role: 'user' as const, content: `${i}`, timestamp: i }));
    useAiStore.setState({ messages: many });
    vi.spyOn(aiApi, 'chat').mockResolvedValue({ success: true, data: { intent: 'schedule', result: null } } as never);
    await store().sendMessage('安排'); // 51 and 52
    expect(stored()).toHaveLength(50);
    expect(stored()[0].content).toBe('2');

    useAiStore.setState(initialAiState());
    store().toggleOpen();
    expect(store().messages).toHaveLength(50);
    expect(store()).toMatchObject({ isOpen: true, isCollapsed: false, _messagesLoaded: true });
    localStorage.removeItem(MESSAGES_KEY);
    store().close();
    store().toggleOpen();
    expect(store().messages).toHaveLength(50);
  });

  it('logs unreadable text and goes on with what it has', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    for (const text of ['{broken', '{"not":"a list"}']) {
      useAiStore.setState(initialAiState());
      localStorage.setItem(MESSAGES_KEY, text);
      store().expand();
      expect(store().messages).toEqual([]);
      expect(store()._messagesLoaded).toBe(true);
    }
    expect(error).toHaveBeenCalledWith('[AiStore] load messages from localStorage failed:', expect.anything());
  });

  it('clears the conversation but not a pending draft; the guide flag survives', () => {
    useAiStore.setState({ messages: [{ id: 'a', role: 'user', content: 'x', timestamp: 1 }], currentDraft: draft, draftMode: 'create' });
    localStorage.setItem(MESSAGES_KEY, '[]');
    store().clearMessages();
    expect(store().messages).toEqual([]);
    expect(localStorage.getItem(MESSAGES_KEY)).toBeNull();
    expect(store().currentDraft).toEqual(draft);

    store().markGuideSeen();
    expect(localStorage.getItem('corvane:ai-guide-seen')).toBe('true');
    expect(initialAiState().hasSeenGuide).toBe(true);
  });
});

describe('generateSchedule', () => {
  it('keeps the result of a successful reply', async () => {
    const result = { mapped: { L4: [{ id: 't', title: 'T', score: 80 }], L3: [], L2: [] }, suggestions: [] };
    vi.spyOn(aiApi, 'generateSchedule').mockResolvedValue({ success: true, data: result } as never);
    await store().generateSchedule();
    expect(store()).toMatchObject({ scheduleResult: result, isScheduleLoading: false });
  });

  it('logs and rethrows a failure, ending the loading state', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(aiApi, 'generateSchedule').mockRejectedValue(new Error('Network error: offline'));
    await expect(store().generateSchedule()).rejects.toThrow('Network error');
    expect(error).toHaveBeenCalledWith('[AiStore] generateSchedule failed:', expect.any(Error));
    expect(store().isScheduleLoading).toBe(false);
  });
});
