import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { Solar } from 'lunar-javascript';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../lib/account/authStore';
import { envelope, fetchDouble, type SentRequest } from '../lib/testing/fetchDouble';
import { usePomodoroStore } from '../pomodoro/pomodoroStore';
import { makeTask } from '../lib/testing/taskFixture';
import { useTaskStore } from '../tasks/taskStore';
import { CalendarRoute } from './CalendarRoute';
import { SettingsRoute } from './SettingsRoute';

const initialTasks = useTaskStore.getState();
const initialAuth = useAuthStore.getState();
const initialPomodoro = usePomodoroStore.getState();

const now = new Date();
const at = (days: number, hour: number, minute = 0) =>
  new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, hour, minute).toISOString();
/** A day cell, found by the date its name begins with. */
const cellOf = (date: Date) => screen.getByRole('gridcell', { name: new RegExp(`^${date.getMonth() + 1}月${date.getDate()}日 `) });
const dayAt = (days: number) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + days);

let requests: SentRequest[];
function stubService(answer: (path: string, request: SentRequest) => Response | Error = () => envelope([])) {
  const double = fetchDouble((request) => answer(request.url.replace(/^.*?\/api\/v1/, ''), request));
  requests = double.requests;
  vi.stubGlobal('fetch', double.fetch);
}
const sent = () => requests.map((r) => `${r.method} ${r.url.replace(/^.*?\/api\/v1/, '')}`);

beforeEach(() => stubService());
afterEach(() => {
  useTaskStore.setState(initialTasks, true);
  useAuthStore.setState(initialAuth, true);
  usePomodoroStore.setState(initialPomodoro, true);
});

describe('calendar page', () => {
  beforeEach(() => useAuthStore.setState({ user: { id: 'g1', role: 'GUEST' } }));

  it('loads no history before a session exists (a call without one would end it)', async () => {
    useAuthStore.setState({ user: null });
    useTaskStore.setState({ tasks: [makeTask({ id: 'daily', title: '站会', dueDate: at(-3, 10), recurrenceRule: { freq: 'daily' } })] });
    render(<CalendarRoute />);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(requests).toEqual([]);
    act(() => useAuthStore.setState({ user: { id: 'g1', role: 'GUEST' } }));
    await waitFor(() => expect(sent()).toEqual(['GET /tasks/daily/history']));
  });

  it('shows three one-day tasks of a five-task day and "+2 更多", which opens the day drawer', () => {
    useTaskStore.setState({
      tasks: ['一', '二', '三', '四', '五'].map((n, i) => makeTask({ id: `t${i}`, title: `任务${n}`, dueDate: at(0, 9 + i) })),
    });
    render(<CalendarRoute />);
    const cell = cellOf(dayAt(0));
    expect(within(cell).getAllByRole('button').map((b) => b.textContent)).toEqual(['任务一', '任务二', '任务三', '+2 更多']);
    fireEvent.click(within(cell).getByText('+2 更多'));
    const drawer = screen.getByRole('dialog');
    expect(within(drawer).getByText('共 5 个任务')).toBeTruthy();
    expect(within(drawer).getByText('任务五')).toBeTruthy();
    fireEvent.click(within(drawer).getByText('任务五'));
    expect(useTaskStore.getState()).toMatchObject({ selectedTaskId: 't4', isEditModalOpen: true });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    { name: 'a day with four tasks', titles: ['写周报', '回复邮件', '预约牙医', '交水费'], heard: ' 4 个任务 写周报 回复邮件 预约牙医 +1 更多' },
    { name: 'a day with one task', titles: ['写周报'], heard: ' 1 个任务 写周报' },
    { name: 'an empty day', titles: [], heard: '' },
  ])('names $name by its date, lunar day, task count and titles', ({ titles, heard }) => {
    useTaskStore.setState({ tasks: titles.map((title, i) => makeTask({ id: `t${i}`, title, dueDate: at(1, 9 + i) })) });
    render(<CalendarRoute />);
    const day = dayAt(1);
    const lunar = Solar.fromDate(day).getLunar();
    const lunarLabel = lunar.getDay() === 1 ? `${lunar.getMonthInChinese()}月` : lunar.getDayInChinese();
    const name = `${day.getMonth() + 1}月${day.getDate()}日 ${lunarLabel}${heard}`;
    const cell = screen.getByRole('gridcell', { name });
    expect(cell.getAttribute('aria-label')).toBeNull();
    // The eye still reads the bare day of the month.
    expect(cell.querySelector('.calendar-cell__date')?.textContent).toBe(String(day.getDate()));
  });

  it('writes an overdue task in red, not one due earlier today, and labels the days with lunar names', () => {
    useTaskStore.setState({
      tasks: [
        makeTask({ id: 'late', title: '交房租', dueDate: at(-1, 9) }),
        makeTask({ id: 'early', title: '晨会', dueDate: at(0, 0, 1) }),
      ],
    });
    render(<CalendarRoute />);
    expect(screen.getByText('交房租').className).toContain('calendar-chip--overdue');
    expect(screen.getByText('晨会').className).not.toContain('calendar-chip--overdue');
    const lunar = Solar.fromDate(dayAt(0)).getLunar();
    const expected = lunar.getDay() === 1 ? `${lunar.getMonthInChinese()}月` : lunar.getDayInChinese();
    expect(within(cellOf(dayAt(0))).getByText(expected, { selector: '.calendar-cell__lunar' })).toBeTruthy();
  });

  it('moves the today mark and the overdue marks at midnight, with no reload', () => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    try {
      vi.setSystemTime(new Date(2026, 11, 16, 23, 59, 50));
      useTaskStore.setState({ tasks: [makeTask({ id: 'rent', title: '交房租', dueDate: new Date(2026, 11, 16, 23).toISOString() })] });
      render(<CalendarRoute />);
      const cell = (day: number) => screen.getByRole('gridcell', { name: new RegExp(`^12月${day}日 `) });
      expect(cell(16).className).toContain('calendar-cell--today');
      expect(screen.getByText('交房租').className).not.toContain('calendar-chip--overdue');
      act(() => vi.advanceTimersByTime(10_000));
      expect(cell(16).className).not.toContain('calendar-cell--today');
      expect(cell(17).className).toContain('calendar-cell--today');
      expect(screen.getByText('交房租').className).toContain('calendar-chip--overdue');
    } finally {
      vi.useRealTimers();
    }
  });

  it('clicking a day asks for a new task due at that day\'s midnight', () => {
    render(<CalendarRoute />);
    fireEvent.click(cellOf(dayAt(1)));
    expect(useTaskStore.getState()).toMatchObject({ isCreateModalOpen: true, createModalDefaultDueDate: dayAt(1).toISOString() });
  });

  it('shows a daily task on every visible day and hides an occurrence skipped through the instance dialog', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    stubService((path) => (path.endsWith('/skip-instance') ? envelope(null) : envelope([])));
    useTaskStore.setState({
      tasks: [makeTask({ id: 'daily', title: '站会', dueDate: at(-60, 10), recurrenceRule: { freq: 'daily' } })],
    });
    render(<CalendarRoute />);
    const cells = screen.getAllByRole('gridcell');
    expect(cells.every((cell) => within(cell).queryByText(/站会/))).toBe(true);
    await waitFor(() => expect(sent()).toContain('GET /tasks/daily/history'));
    const target = cellOf(dayAt(1));
    fireEvent.click(within(target).getByText(/站会/));
    fireEvent.click(screen.getByRole('button', { name: '删除本期' }));
    fireEvent.click(screen.getByRole('button', { name: '确定' }));
    await waitFor(() => expect(within(cellOf(dayAt(1))).queryByText(/站会/)).toBeNull());
    const skip = requests.find((r) => r.url.endsWith('/tasks/daily/skip-instance'))!;
    expect(new Date(JSON.parse(String(skip.body)).scheduledDate).getTime()).toBe(new Date(at(1, 10)).getTime());
    expect(within(cellOf(dayAt(0))).getByText(/站会/)).toBeTruthy();
    expect(error).not.toHaveBeenCalled();
  });

  it('reads completions and skips from the history', async () => {
    stubService((path) =>
      path === '/tasks/daily/history'
        ? envelope([
            { id: 'h1', scheduledDate: at(0, 10), completedAt: at(0, 11), skipped: false },
            { id: 'h2', scheduledDate: at(1, 10), completedAt: null, skipped: true },
          ])
        : envelope([]),
    );
    useTaskStore.setState({ tasks: [makeTask({ id: 'daily', title: '站会', dueDate: at(-3, 10), recurrenceRule: { freq: 'daily' } })] });
    render(<CalendarRoute />);
    await waitFor(() => expect(within(cellOf(dayAt(1))).queryByText(/站会/)).toBeNull());
    expect(within(cellOf(dayAt(0))).getByText(/站会/).className).toContain('calendar-chip--done');
  });

  it('switches views; an empty day reads "今天没有任务"', () => {
    render(<CalendarRoute />);
    fireEvent.click(screen.getByRole('button', { name: '周' }));
    expect(screen.getAllByRole('gridcell')).toHaveLength(7);
    fireEvent.click(screen.getByRole('button', { name: '日' }));
    expect(screen.getByText('今天没有任务')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '后一天' }));
    expect(screen.getByText('今天没有任务')).toBeTruthy();
    expect(screen.getByText('共 0 个任务 · 0 待完成')).toBeTruthy();
  });
});

describe('settings page', () => {
  const signIn = (extra: object = {}) =>
    useAuthStore.setState({ user: { id: 'u1', role: 'USER', email: 'li@example.com', nickname: '小李', hasPassword: true, ...extra } });

  it('a guest sees "游客", the local-data line and "登录", and no password or device section', () => {
    useAuthStore.setState({ user: { id: 'g', role: 'GUEST', nickname: '游客' } });
    render(<SettingsRoute />);
    expect(screen.getByText('游客')).toBeTruthy();
    expect(screen.getByText('数据存储在本地，登录后可同步到云端')).toBeTruthy();
    expect(screen.getByRole('button', { name: '登录' })).toBeTruthy();
    expect(screen.queryByText('密码管理')).toBeNull();
    expect(screen.queryByText('设备管理')).toBeNull();
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual(['账户', '外观', '精力时段设置', '番茄钟', '关于']);
    expect(screen.getByText('版本 0.2.0')).toBeTruthy();
  });

  it('a signed-in account gets all seven sections in order', () => {
    signIn();
    render(<SettingsRoute />);
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual([
      '账户', '外观', '精力时段设置', '番茄钟', '密码管理', '设备管理', '关于',
    ]);
    expect(screen.getByText('已设置登录密码')).toBeTruthy();
  });

  it('leaving a duration field clamps all three and stops a running timer', () => {
    render(<SettingsRoute />);
    usePomodoroStore.getState().start();
    const focus = screen.getByLabelText('专注时长（分钟）') as HTMLInputElement;
    expect(focus.value).toBe('25');
    fireEvent.change(focus, { target: { value: '0' } });
    fireEvent.change(screen.getByLabelText('短休息（分钟）'), { target: { value: '' } });
    fireEvent.change(screen.getByLabelText('长休息（分钟）'), { target: { value: '500' } });
    expect(usePomodoroStore.getState().isRunning).toBe(true);
    fireEvent.blur(focus);
    expect(usePomodoroStore.getState()).toMatchObject({ focusDuration: 60, shortBreakDuration: 60, longBreakDuration: 7200, isRunning: false, totalTime: 60 });
    expect(focus.value).toBe('1');
    expect((screen.getByLabelText('长休息（分钟）') as HTMLInputElement).value).toBe('120');
  });

  it('with one session there is no "注销其他设备" and no "下线"; with two there are', async () => {
    signIn();
    let sessions = [{ id: 's1', deviceName: 'Mac', lastUsedAt: at(0, 9) }];
    stubService((path, request) => {
      if (path.startsWith('/auth/sessions') && request.method === 'GET') return envelope({ sessions, currentSessionId: 's1' });
      if (path === '/auth/sessions/others') {
        sessions = sessions.slice(0, 1);
        return envelope(null);
      }
      return envelope({ success: false, data: null });
    });
    const view = render(<SettingsRoute />);
    expect(await screen.findByText('当前设备')).toBeTruthy();
    expect(screen.queryByRole('button', { name: '注销其他设备' })).toBeNull();
    expect(screen.queryByRole('button', { name: '下线' })).toBeNull();
    view.unmount();
    sessions = [...sessions, { id: 's2', deviceName: '', lastUsedAt: at(-1, 9) }];
    render(<SettingsRoute />);
    expect(await screen.findByText('未知设备')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: '下线' })).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: '注销其他设备' }));
    await waitFor(() => expect(screen.queryByText('未知设备')).toBeNull());
    expect(sent()).toContain('DELETE /auth/sessions/others');
  });

  it('names stored before the app named itself read as the device they came from', async () => {
    signIn();
    const sessions = [
      { id: 's1', deviceName: 'Zorvik Corvane · Debian GNU/Linux 12 (bookworm) · desk-7', lastUsedAt: at(0, 9) },
      { id: 's2', deviceName: 'Mozilla/5.0', lastUsedAt: at(-1, 9) },
      { id: 's3', deviceName: 'Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0', lastUsedAt: at(-2, 9) },
    ];
    stubService((path) => (path.startsWith('/auth/sessions') ? envelope({ sessions, currentSessionId: 's1' }) : envelope({ success: false, data: null })));
    render(<SettingsRoute />);
    await screen.findByText('当前设备');
    expect([...document.querySelectorAll('.settings-device__name')].map((name) => name.firstChild?.textContent)).toEqual([
      'Zorvik Corvane · Debian GNU/Linux 12 (bookworm) · desk-7',
      'Zorvik Corvane · 桌面端',
      'Zorvik Corvane · Firefox 浏览器 · Linux',
    ]);
  });

  it('choosing "夜型人" shows four slots and its card counts two high-energy slots; saving puts the preferences', async () => {
    stubService((path) => (path === '/ai/preferences' ? envelope({ success: true, data: null }) : envelope([])));
    render(<SettingsRoute />);
    expect(screen.getByRole('button', { name: /夜型人/ }).textContent).toContain('高能 2 段');
    fireEvent.click(screen.getByRole('button', { name: /夜型人/ }));
    expect(document.querySelectorAll('.settings-slot')).toHaveLength(4);
    fireEvent.click(screen.getByRole('button', { name: '保存设置' }));
    expect(await screen.findByText('✓ 已保存')).toBeTruthy();
    const put = requests.find((r) => r.method === 'PUT')!;
    expect(JSON.parse(String(put.body))).toMatchObject({ chronotype: 'night_owl', energySlots: expect.arrayContaining([expect.objectContaining({ level: 'L4', start: '20:00' })]) });
  });

  it('takes the stored energy profile when the service answers with one, once a session exists', async () => {
    stubService((path) =>
      path === '/ai/preferences'
        ? envelope({ success: true, data: { chronotype: 'early_bird', energySlots: [{ level: 'L4', start: '06:00', end: '08:00', color: '#FF4D4F' }] } })
        : envelope([]),
    );
    render(<SettingsRoute />);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(requests).toEqual([]);
    act(() => signIn());
    expect(await screen.findByText('06:00 - 08:00')).toBeTruthy();
    expect(screen.getByRole('button', { name: /晨型人/ }).getAttribute('aria-pressed')).toBe('true');
  });

  it('a nickname of only spaces is left out of the update; refused files say why', async () => {
    signIn({ avatar: '🦊' });
    stubService((path) => (path === '/users/me' ? envelope({ avatar: '🐼' }) : envelope([])));
    render(<SettingsRoute />);
    fireEvent.click(screen.getByRole('button', { name: '编辑资料' }));
    const file = screen.getByLabelText('头像图片');
    fireEvent.change(file, { target: { files: [new File(['x'], 'a.txt', { type: 'text/plain' })] } });
    expect(screen.getByRole('alert').textContent).toBe('请上传图片文件');
    const big = new File([new Uint8Array(6 * 1024 * 1024)], 'big.png', { type: 'image/png' });
    fireEvent.change(file, { target: { files: [big] } });
    expect(screen.getByRole('alert').textContent).toBe('图片大小不能超过 5MB');
    fireEvent.click(screen.getByRole('button', { name: '熊猫' }));
    fireEvent.change(screen.getByPlaceholderText('输入你的昵称'), { target: { value: '   ' } });
    expect(screen.getByText('3/20 字符')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(sent()).toContain('PATCH /users/me'));
    const patch = requests.find((r) => r.method === 'PATCH')!;
    expect(JSON.parse(String(patch.body))).toEqual({ avatar: '🐼' });
    await waitFor(() => expect(screen.getByRole('button', { name: '编辑资料' })).toBeTruthy());
  });

  it('the password dialog checks its fields before it calls the service', async () => {
    signIn({ hasPassword: false });
    stubService((path) => (path === '/auth/password/set' ? envelope(null) : envelope([])));
    render(<SettingsRoute />);
    fireEvent.click(screen.getByRole('button', { name: '设置密码' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('设置登录密码')).toBeTruthy();
    expect(within(dialog).getByText('验证码将发送至：li@example.com')).toBeTruthy();
    const save = within(dialog).getByRole('button', { name: '保存' });
    fireEvent.change(within(dialog).getByLabelText('新密码（至少 6 位）'), { target: { value: '123' } });
    fireEvent.click(save);
    expect(within(dialog).getByRole('alert').textContent).toBe('密码至少 6 位');
    fireEvent.change(within(dialog).getByLabelText('新密码（至少 6 位）'), { target: { value: '123456' } });
    fireEvent.change(within(dialog).getByLabelText('确认新密码'), { target: { value: '1234567' } });
    fireEvent.click(save);
    expect(within(dialog).getByRole('alert').textContent).toBe('两次输入的密码不一致');
    fireEvent.change(within(dialog).getByLabelText('确认新密码'), { target: { value: '123456' } });
    fireEvent.change(within(dialog).getByLabelText('验证码'), { target: { value: '12a3' } });
    expect((within(dialog).getByLabelText('验证码') as HTMLInputElement).value).toBe('123');
    fireEvent.click(save);
    expect(within(dialog).getByRole('alert').textContent).toBe('请输入 6 位验证码');
    fireEvent.change(within(dialog).getByLabelText('验证码'), { target: { value: '123456' } });
    fireEvent.click(save);
    expect(await within(dialog).findByText('密码设置成功')).toBeTruthy();
    expect(sent()).toContain('POST /auth/password/set');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull(), { timeout: 2500 });
  });

  it('a first password keeps the user signed in; the dialog closes 1.5 s after "密码设置成功"', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      localStorage.setItem('web:corvane_access_token', '"a1"');
      signIn({ hasPassword: false });
      stubService((path) => (path === '/auth/password/set' ? envelope(null) : envelope([])));
      render(<SettingsRoute />);
      fireEvent.click(screen.getByRole('button', { name: '设置密码' }));
      const dialog = screen.getByRole('dialog');
      fireEvent.change(within(dialog).getByLabelText('验证码'), { target: { value: '123456' } });
      fireEvent.change(within(dialog).getByLabelText('新密码（至少 6 位）'), { target: { value: 'secret1' } });
      fireEvent.change(within(dialog).getByLabelText('确认新密码'), { target: { value: 'secret1' } });
      await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: '保存' })));
      expect(within(dialog).getByText('密码设置成功')).toBeTruthy();
      const set = requests.find((r) => r.url.endsWith('/auth/password/set'))!;
      expect(set.headers.authorization).toBe('Bearer a1');

      await act(async () => vi.advanceTimersByTime(1499));
      expect(screen.getByRole('dialog')).toBeTruthy();
      await act(async () => vi.advanceTimersByTime(1));
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(useAuthStore.getState().user).toMatchObject({ id: 'u1', hasPassword: true });
      expect(screen.getByText('已设置登录密码')).toBeTruthy();
      expect(screen.getByRole('button', { name: '修改密码' })).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it('binding an e-mail needs both fields and gives the user the new address', async () => {
    signIn({ email: null });
    stubService((path) => (path === '/auth/bind/email' ? envelope(null) : envelope([])));
    render(<SettingsRoute />);
    fireEvent.click(screen.getByRole('button', { name: '绑定邮箱' }));
    const dialog = screen.getByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: '确认绑定' }));
    expect(within(dialog).getByRole('alert').textContent).toBe('请输入邮箱和验证码');
    fireEvent.change(within(dialog).getByPlaceholderText('name@example.com'), { target: { value: 'new@example.com' } });
    fireEvent.change(within(dialog).getByPlaceholderText('6位验证码'), { target: { value: '654321' } });
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: '确认绑定' })));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(useAuthStore.getState().user?.email).toBe('new@example.com');
    expect(screen.getByRole('button', { name: '更换邮箱' })).toBeTruthy();
  });
});
