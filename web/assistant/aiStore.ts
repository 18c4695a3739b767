import { create } from 'zustand';
import { aiApi, type AssistantResult } from '../lib/api/aiApi';
import { classifyIntent, extractDraft, layoutSubtasks, type Intent } from './assistantRules';

export type Importance = 'high' | 'medium' | 'low';
export type EnergyLevel = 'L4' | 'L3' | 'L2';
export type DraftMode = 'create' | 'breakdown' | null;

export interface TaskDraft {
  title: string;
  description?: string;
  startDate?: string;
  dueDate?: string;
  duration?: number;
  allDay?: boolean;
  importance: Importance;
  tags: string[];
  followUpQuestion?: string;
}

export interface BreakdownResult {
  parentTask?: { id?: string; title?: string; description?: string };
  subtasks: { title: string; duration?: number; importance?: string }[];
  followUpQuestion?: string;
}

export interface ScheduleItem {
  id: string;
  title: string;
  score: number;
  duration?: number;
  suggestedDueDate?: string;
}

export interface ScheduleResult {
  mapped: Record<EnergyLevel, ScheduleItem[]>;
  suggestions: { suggestion: string }[];
}

export interface AiMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  timestamp: number;
  taskDraft?: TaskDraft;
  subtaskDraft?: BreakdownResult;
  /** Set on the record whose draft became a task. */
  draftConfirmed?: boolean;
}

/** What the assistant needs of the task store; the app layer connects it. */
export interface TaskPort {
  addTask(fields: Record<string, unknown>): Promise<unknown>;
  updateTask(taskId: string, fields: Record<string, unknown>): Promise<unknown>;
  /** Shows a task the service made (a breakdown's parent) at once, not at the next load. */
  showTask(taskId: string): Promise<unknown>;
}

export const MESSAGES_KEY = 'corvane:ai-messages';
export const GUIDE_SEEN_KEY = 'corvane:ai-guide-seen';
export const MAX_STORED_MESSAGES = 50;

export const TEXTS = {
  thinking: '🤔 AI 正在思考中...',
  understood: '已理解您的需求，为您生成以下任务：',
  notUnderstood: '❌ AI 未能正确理解您的需求，请尝试更清晰地描述任务。',
  unavailable: 'AI 服务暂时不可用，请稍后重试。',
  schedule: '已为您生成今日智能排程建议，点击下方按钮查看：',
  noBreakdown: 'AI 未能成功拆解任务，请尝试更详细地描述。',
  needParentDue: '请先为父任务设置截止时间',
} as const;

interface ChatReply {
  intent?: Intent;
  result?: unknown;
}

export interface AiState {
  isOpen: boolean;
  isCollapsed: boolean;
  messages: AiMessage[];
  isLoading: boolean;
  currentDraft: TaskDraft | null;
  currentSubtasks: BreakdownResult | null;
  draftMode: DraftMode;
  scheduleResult: ScheduleResult | null;
  isScheduleLoading: boolean;
  hasSeenGuide: boolean;
  _messagesLoaded: boolean;

  toggleOpen(): void;
  collapse(): void;
  expand(): void;
  close(): void;
  markGuideSeen(): void;
  loadPersistedMessages(): void;
  sendMessage(text: string): Promise<void>;
  confirmDraft(): Promise<void>;
  confirmBreakdown(): Promise<void>;
  discardDraft(): void;
  updateDraft(patch: Partial<TaskDraft>): void;
  generateSchedule(): Promise<void>;
  clearMessages(): void;
}

let taskPort: TaskPort | null = null;

/** Hands the assistant the task store's operations (called once by the app layer). */
export function connectTaskPort(port: TaskPort): void {
  taskPort = port;
}

function tasks(): TaskPort {
  if (!taskPort) throw new Error('任务服务尚未就绪');
  return taskPort;
}

const newId = () => crypto.randomUUID().replace(/-/g, '').slice(0, 8);

const record = (role: AiMessage['role'], content: string, extra: Partial<AiMessage> = {}): AiMessage => ({
  id: newId(),
  role,
  content,
  timestamp: Date.now(),
  ...extra,
});

function persistMessages(messages: AiMessage[]): void {
  try {
    localStorage.setItem(MESSAGES_KEY, JSON.stringify(messages.slice(-MAX_STORED_MESSAGES)));
  } catch (error) {
    console.error('[AiStore] persistMessages failed:', error);
  }
}

function readGuideSeen(): boolean {
  try {
    return localStorage.getItem(GUIDE_SEEN_KEY) === 'true';
  } catch {
    return false;
  }
}

/** The seven fields a confirmed draft gives the task. */
const draftFields = (draft: TaskDraft) => ({
  title: draft.title,
  description: draft.description,
  duration: draft.allDay ? null : draft.duration,
  startDate: draft.startDate,
  dueDate: draft.dueDate,
  allDay: draft.allDay ?? false,
  importance: draft.importance,
  tags: draft.tags,
});

const failureText = (error: unknown) => {
  const message = error instanceof Error ? error.message : '';
  return message.includes('流式') ? message : TEXTS.unavailable;
};

export const initialAiState = () => ({
  isOpen: false,
  isCollapsed: true,
  messages: [] as AiMessage[],
  isLoading: false,
  currentDraft: null,
  currentSubtasks: null,
  draftMode: null as DraftMode,
  scheduleResult: null,
  isScheduleLoading: false,
  hasSeenGuide: readGuideSeen(),
  _messagesLoaded: false,
});

export const useAiStore = create<AiState>()((set, get) => {
  const append = (message: AiMessage, changes: Partial<AiState> = {}) => {
    set(({ messages }) => ({ messages: [...messages, message], ...changes }));
  };
  const reply = (message: AiMessage, changes: Partial<AiState> = {}) => {
    append(message, { isLoading: false, ...changes });
    persistMessages(get().messages);
  };
  const replaceMessage = (id: string, message: AiMessage) =>
    set(({ messages }) => ({ messages: messages.map((m) => (m.id === id ? message : m)) }));

  const streamPath = async (text: string) => {
    const placeholder = record('assistant', '');
    append(placeholder);
    try {
      let streamed = '';
      for await (const chunk of aiApi.parseTaskStream(text)) {
        if (typeof chunk.content === 'string') streamed += chunk.content;
        replaceMessage(placeholder.id, { ...placeholder, content: TEXTS.thinking });
      }
      const draft = extractDraft<TaskDraft>(streamed);
      replaceMessage(
        placeholder.id,
        draft
          ? { ...placeholder, content: TEXTS.understood, taskDraft: draft }
          : { ...placeholder, content: TEXTS.notUnderstood },
      );
      persistMessages(get().messages);
      set({ isLoading: false, currentDraft: draft, draftMode: draft ? 'create' : null });
    } catch (error) {
      // The error takes the placeholder's place: an empty or "thinking" bubble left above it
      // would read as an answer still to come.
      replaceMessage(placeholder.id, { ...placeholder, content: failureText(error) });
      persistMessages(get().messages);
      set({ isLoading: false });
    }
  };

  const chatPath = async (text: string, intent: Intent, context: AiMessage[]) => {
    try {
      const answer = await aiApi.chat<ChatReply>(text, context);
      if (!answer?.success || !answer.data) throw new Error(TEXTS.unavailable);
      const branch = answer.data.intent ?? intent;
      const payload = answer.data.result;
      if (branch === 'schedule') {
        reply(record('assistant', TEXTS.schedule), { scheduleResult: payload as ScheduleResult });
      } else if (branch === 'breakdown') {
        const result = payload as BreakdownResult | undefined;
        const count = result?.subtasks?.length ?? 0;
        const parent = result?.parentTask;
        const parentDraft: TaskDraft | null = parent
          ? {
              title: parent.title ?? '',
              ...(parent.description ? { description: parent.description } : {}),
              importance: 'medium',
              tags: [],
              allDay: false,
            }
          : null;
        // The service made (or found) the parent as it answered: the board shows it from now on.
        if (parent?.id) tasks().showTask(parent.id).catch((error) => console.error('[aiStore] showing the breakdown parent failed:', error));
        if (count > 0 && result) {
          reply(record('assistant', `已为您拆解出 ${count} 个子任务：`, { subtaskDraft: result }), {
            currentSubtasks: result,
            draftMode: 'breakdown',
            currentDraft: parentDraft,
          });
        } else {
          reply(record('assistant', TEXTS.noBreakdown), { currentSubtasks: null, draftMode: null, currentDraft: parentDraft });
        }
      } else {
        const draft = payload as TaskDraft;
        reply(record('assistant', TEXTS.understood, { taskDraft: draft }), { currentDraft: draft, draftMode: 'create' });
      }
    } catch (error) {
      reply(record('assistant', failureText(error)));
    }
  };

  return {
    ...initialAiState(),

    toggleOpen: () => {
      if (!get().isOpen && !get()._messagesLoaded) get().loadPersistedMessages();
      set(({ isOpen }) => ({ isOpen: !isOpen, isCollapsed: false }));
    },
    collapse: () => set({ isCollapsed: true, isOpen: false }),
    expand: () => {
      get().loadPersistedMessages();
      set({ isCollapsed: false });
    },
    close: () => set({ isOpen: false, isCollapsed: true }),
    markGuideSeen: () => {
      try {
        localStorage.setItem(GUIDE_SEEN_KEY, 'true');
      } catch (error) {
        console.error('[AiStore] markGuideSeen failed:', error);
      }
      set({ hasSeenGuide: true });
    },
    loadPersistedMessages: () => {
      if (get()._messagesLoaded) return;
      try {
        const stored = localStorage.getItem(MESSAGES_KEY);
        if (stored) {
          const parsed: unknown = JSON.parse(stored);
          // Anything but a list would break the conversation view; it is left alone.
          if (!Array.isArray(parsed)) throw new Error('stored conversation is not a list');
          set({ messages: parsed as AiMessage[] });
        }
      } catch (error) {
        console.error('[AiStore] load messages from localStorage failed:', error);
      }
      set({ _messagesLoaded: true });
    },

    sendMessage: async (text) => {
      const context = get().messages.slice(-6);
      append(record('user', text), {
        isLoading: true,
        currentDraft: null,
        currentSubtasks: null,
        draftMode: null,
        scheduleResult: null,
      });
      persistMessages(get().messages);
      const intent = classifyIntent(text);
      if (intent === 'parse') await streamPath(text);
      else await chatPath(text, intent, context);
    },

    confirmDraft: async () => {
      const draft = get().currentDraft;
      if (!draft) return;
      await tasks().addTask(draftFields(draft));
      // The card it came from now shows the task as made, no longer as a form; the mark is
      // kept, the confirmation line itself stays in memory only.
      const newest = get().messages.map((m) => Boolean(m.taskDraft)).lastIndexOf(true);
      if (newest >= 0) {
        set(({ messages }) => ({ messages: messages.map((m, i) => (i === newest ? { ...m, draftConfirmed: true } : m)) }));
        persistMessages(get().messages);
      }
      append(record('assistant', `✅ 任务「${draft.title}」已创建成功！`), { currentDraft: null, draftMode: null });
    },

    confirmBreakdown: async () => {
      const breakdown = get().currentSubtasks;
      if (!breakdown || breakdown.subtasks.length === 0) return;
      const parentDraft = get().currentDraft;
      const due = parentDraft?.dueDate ? new Date(parentDraft.dueDate) : null;
      if (!parentDraft || !due || Number.isNaN(due.getTime())) throw new Error(TEXTS.needParentDue);
      const parentId = breakdown.parentTask?.id;
      if (parentId) {
        // Shown already when the answer came, unless that failed; the update does not need it.
        await tasks().showTask(parentId).catch(() => undefined);
        await tasks().updateTask(parentId, draftFields(parentDraft));
      }
      const slots = layoutSubtasks(
        due,
        breakdown.subtasks.map((s) => s.duration),
      );
      for (const [i, subtask] of breakdown.subtasks.entries()) {
        await tasks().addTask({
          title: subtask.title,
          duration: subtask.duration ?? null,
          importance: subtask.importance ?? 'medium',
          parentId: parentId ?? null,
          startDate: slots[i].startDate.toISOString(),
          dueDate: slots[i].dueDate.toISOString(),
        });
      }
      const title = breakdown.parentTask?.title || '未命名';
      append(record('assistant', `✅ 已创建父任务「${title}」及 ${breakdown.subtasks.length} 个子任务！`), {
        currentDraft: null,
        currentSubtasks: null,
        draftMode: null,
      });
    },

    discardDraft: () => set({ currentDraft: null, currentSubtasks: null, draftMode: null }),

    updateDraft: (patch) => {
      const { currentDraft, draftMode, messages } = get();
      if (!currentDraft) return;
      const merged = { ...currentDraft, ...patch };
      if (draftMode !== 'create') {
        set({ currentDraft: merged });
        return;
      }
      let newest = -1;
      for (let i = messages.length - 1; i >= 0 && newest < 0; i -= 1) {
        if (messages[i].taskDraft) newest = i;
      }
      if (newest < 0) {
        set({ currentDraft: merged });
        return;
      }
      const next = messages.map((m, i) => (i === newest && m.taskDraft ? { ...m, taskDraft: { ...m.taskDraft, ...patch } } : m));
      set({ currentDraft: merged, messages: next });
      persistMessages(next);
    },

    generateSchedule: async () => {
      set({ isScheduleLoading: true });
      try {
        const answer = await aiApi.generateSchedule<ScheduleResult>();
        if ((answer as AssistantResult<ScheduleResult> | null)?.success) set({ scheduleResult: answer.data });
      } catch (error) {
        console.error('[AiStore] generateSchedule failed:', error);
        throw error;
      } finally {
        set({ isScheduleLoading: false });
      }
    },

    clearMessages: () => {
      try {
        localStorage.removeItem(MESSAGES_KEY);
      } catch (error) {
        console.error('[AiStore] persistMessages failed:', error);
      }
      set({ messages: [] });
    },
  };
});
