import { useState } from 'react';
import { toast } from '../lib/toast';
import { useAiStore, type EnergyLevel, type ScheduleItem, type ScheduleResult } from './aiStore';
import { openLogin, useIsGuest } from './AssistantPanel';
import { SparkleIcon } from './icons';
import { useOnline } from './useOnline';
import './assistant.css';

/** What adopting needs of the task store; the app layer passes it in. */
export interface ScheduleTaskAccess {
  tasks: { id: string; startDate?: string | null; duration?: number | null }[];
  updateTask(taskId: string, fields: { order: number; dueDate?: string; startDate?: string }): Promise<unknown>;
}

const GROUPS: { key: EnergyLevel; label: string; color: string; range: string }[] = [
  { key: 'L4', label: '高能时段', color: '#FF4D4F', range: '09:00-11:30' },
  { key: 'L3', label: '平稳时段', color: '#1890FF', range: '14:00-17:00' },
  { key: 'L2', label: '碎片时间', color: '#52C41A', range: '18:00-23:00' },
];

const DEFAULT_MINUTES = 30;

/**
 * What adopting an item changes. An adopted task keeps its start before its due time: a suggestion
 * before the start (from a plan made before the task moved) brings the start along.
 */
export function adoptedFields(item: ScheduleItem, order: number, task: ScheduleTaskAccess['tasks'][number] | undefined) {
  if (!item.suggestedDueDate) return { order };
  const due = Date.parse(item.suggestedDueDate);
  const start = task?.startDate ? Date.parse(task.startDate) : Number.NaN;
  if (!(start > due)) return { order, dueDate: item.suggestedDueDate };
  const minutes = task?.duration ?? item.duration ?? DEFAULT_MINUTES;
  return { order, dueDate: item.suggestedDueDate, startDate: new Date(due - minutes * 60_000).toISOString() };
}

const dueTime = (iso: string) => new Date(iso).toLocaleTimeString('zh-CN', { hour: '2-digit', minute: '2-digit' });

function SchedulePopover({ result, access, onClose }: { result: ScheduleResult; access: ScheduleTaskAccess; onClose(): void }) {
  const [selected, setSelected] = useState<Set<string>>(() => new Set());
  const [adopted, setAdopted] = useState<Set<string>>(() => new Set());
  const groups = GROUPS.map((group) => ({ ...group, items: result.mapped?.[group.key] ?? [] }));
  const allItems = groups.flatMap((group) => group.items);

  const toggle = (id: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const toggleGroup = (items: ScheduleItem[]) =>
    setSelected((current) => {
      const next = new Set(current);
      const all = items.every((item) => next.has(item.id));
      for (const item of items) {
        if (all) next.delete(item.id);
        else next.add(item.id);
      }
      return next;
    });
  const markAdopted = (ids: string[]) => setAdopted((current) => new Set([...current, ...ids]));

  const taskOf = (item: ScheduleItem) => access.tasks.find((task) => task.id === item.id);
  const adoptOne = async (item: ScheduleItem) => {
    const task = taskOf(item);
    if (!task) return;
    await access.updateTask(item.id, adoptedFields(item, 0, task));
    markAdopted([item.id]);
  };
  const adoptInOrder = async (items: ScheduleItem[]) => {
    for (const [i, item] of items.entries()) await access.updateTask(item.id, adoptedFields(item, i, taskOf(item)));
    markAdopted(items.map((item) => item.id));
  };
  const adoptSelected = async () => {
    await adoptInOrder(allItems.filter((item) => selected.has(item.id)));
    setSelected(new Set());
  };

  return (
    <div className="ai-schedule" role="dialog" aria-label="今日智能排程建议">
      <div className="ai-schedule__header">
        <span>🤖 今日智能排程建议</span>
        <button type="button" className="ai-icon-button" aria-label="关闭排程建议" onClick={onClose}>
          ✕
        </button>
      </div>
      <div className="ai-schedule__body">
        {groups
          .filter((group) => group.items.length > 0)
          .map((group) => {
            const allSelected = group.items.every((item) => selected.has(item.id));
            return (
              <section key={group.key} className="ai-schedule__group" aria-label={group.label}>
                <div className="ai-schedule__group-head">
                  <span className="ai-schedule__dot" style={{ background: group.color }} />
                  <span className="ai-schedule__group-title">
                    {group.label}（{group.range}）
                  </span>
                  <button type="button" className="ai-link" onClick={() => toggleGroup(group.items)}>
                    {allSelected ? '取消全选' : '全选'}
                  </button>
                </div>
                {group.items.map((item) => {
                  const done = adopted.has(item.id);
                  return (
                    <div key={item.id} className="ai-schedule__item">
                      <input
                        type="checkbox"
                        aria-label={item.title}
                        checked={selected.has(item.id)}
                        disabled={done}
                        onChange={() => toggle(item.id)}
                      />
                      <div className="ai-schedule__text">
                        <div className={done ? 'ai-schedule__title ai-schedule__title--done' : 'ai-schedule__title'}>{item.title}</div>
                        <div className="ai-schedule__meta">
                          评分: {Number(item.score).toFixed(1)} | {item.duration ? `${item.duration}min` : '未预估'}
                          {item.suggestedDueDate && ` → ${dueTime(item.suggestedDueDate)}`}
                        </div>
                      </div>
                      {done ? (
                        <span className="ai-schedule__adopted">✓ 已采纳</span>
                      ) : (
                        <button type="button" className="ai-link" aria-label={`采纳 ${item.title}`} onClick={() => void adoptOne(item)}>
                          采纳
                        </button>
                      )}
                    </div>
                  );
                })}
              </section>
            );
          })}
        {result.suggestions?.length > 0 && (
          <div className="ai-schedule__suggestions">
            <div>💡 AI 建议</div>
            {result.suggestions.slice(0, 3).map((entry, i) => (
              <div key={i}>• {entry.suggestion}</div>
            ))}
          </div>
        )}
      </div>
      <div className="ai-schedule__footer">
        <button type="button" className="ai-confirm__primary" disabled={selected.size === 0} onClick={() => void adoptSelected()}>
          采纳选中 ({selected.size})
        </button>
        <button type="button" className="ai-confirm__secondary" onClick={() => void adoptInOrder(allItems)}>
          ✨ 全部采纳
        </button>
        <button type="button" className="ai-confirm__secondary" onClick={onClose}>
          忽略
        </button>
      </div>
    </div>
  );
}

/** The board header's "智能排程" button and its result popover. */
export function SmartScheduleButton({ access }: { access: ScheduleTaskAccess }) {
  const isScheduleLoading = useAiStore((s) => s.isScheduleLoading);
  const scheduleResult = useAiStore((s) => s.scheduleResult);
  const guest = useIsGuest();
  const online = useOnline();
  const [open, setOpen] = useState(false);
  const [failed, setFailed] = useState(false);

  const generate = () => {
    setFailed(false);
    useAiStore
      .getState()
      .generateSchedule()
      .then(() => {
        // A reply without a result is as empty to the user as a failure.
        if (useAiStore.getState().scheduleResult) setOpen(true);
        else setFailed(true);
      })
      .catch(() => setFailed(true));
  };

  const click = () => {
    if (isScheduleLoading) return;
    if (open || failed) {
      setOpen(false);
      setFailed(false);
      return;
    }
    if (guest) {
      openLogin();
      return;
    }
    if (!online) {
      toast.warning('离线中，智能排程需联网使用');
      return;
    }
    generate();
  };

  return (
    <div className="ai-schedule-anchor">
      <button type="button" className="ai-schedule-button" disabled={isScheduleLoading} onClick={click}>
        {isScheduleLoading ? <span className="ai-spinner" aria-hidden="true" /> : <SparkleIcon />}
        {isScheduleLoading ? '生成中...' : '智能排程'}
      </button>
      {open && scheduleResult && <SchedulePopover result={scheduleResult} access={access} onClose={() => setOpen(false)} />}
      {failed && !isScheduleLoading && (
        <div className="ai-schedule ai-schedule--failed" role="alert">
          <p className="ai-schedule__error">智能排程生成失败，请检查网络或稍后重试。</p>
          <div className="ai-schedule__footer">
            <button type="button" className="ai-confirm__primary" onClick={generate}>
              重试
            </button>
            <button type="button" className="ai-confirm__secondary" onClick={() => setFailed(false)}>
              关闭
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
