import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../lib/account/authStore';
import { envelope, fetchDouble, type SentRequest } from '../lib/testing/fetchDouble';
import { useToastStore } from '../lib/toast';
import { AdminPage } from './AdminPage';

const initialAuth = useAuthStore.getState();
const ADMIN = { id: 'a1', role: 'ADMIN', email: 'root@example.com' };

afterEach(() => {
  useAuthStore.setState(initialAuth, true);
  useToastStore.getState().clearToasts();
});

type Handler = (request: SentRequest) => Response | Error;

/** Answers "METHOD /path" (query left off); anything else is a failure. */
function serve(table: Record<string, Handler>) {
  const double = fetchDouble((request) => {
    const path = request.url.replace(/^.*?\/api\/v1/, '').replace(/\?.*$/, '');
    const handler = table[`${request.method} ${path}`];
    return handler ? handler(request) : new Error(`unexpected ${request.method} ${path}`);
  });
  vi.stubGlobal('fetch', double.fetch);
  return double.requests;
}

const bodyOf = (request: SentRequest | undefined) => JSON.parse(String(request?.body));

function renderConsole() {
  return render(
    <MemoryRouter initialEntries={['/admin']}>
      <Routes>
        <Route path="/" element={<p>board</p>} />
        <Route path="/admin/*" element={<AdminPage />} />
      </Routes>
    </MemoryRouter>,
  );
}

const STATS = { totalUsers: 4, todayNewUsers: 1, todayActiveUsers: 2, roleDistribution: { USER: 3, ADMIN: 1 } };

describe('AdminPage access', () => {
  it.each([null, { id: 'u1', role: 'USER' }, { id: 'g1', role: 'GUEST' }])('sends %j to the board', async (user) => {
    useAuthStore.setState({ user: user as never });
    const requests = serve({});
    renderConsole();
    expect(await screen.findByText('board')).toBeTruthy();
    expect(screen.queryByText('Corvane 运营后台')).toBeNull();
    expect(requests).toEqual([]);
  });
});

describe('AdminPage as an administrator', () => {
  beforeEach(() => useAuthStore.setState({ user: ADMIN as never }));

  it('shows the header, the four tabs and the dashboard figures with role bars', async () => {
    serve({ 'GET /admin/stats': () => envelope(STATS) });
    renderConsole();
    expect(screen.getByText('Corvane 运营后台')).toBeTruthy();
    expect(screen.getByText('root@example.com')).toBeTruthy();
    expect(screen.getAllByRole('tab').map((tab) => tab.textContent)).toEqual([
      '数据概览',
      '用户管理',
      '隐私文件',
      'AI 模型',
    ]);
    const total = await screen.findByRole('region', { name: '总用户数' });
    expect(within(total).getByText('4')).toBeTruthy();
    expect(within(screen.getByRole('region', { name: '今日活跃' })).getByText('2')).toBeTruthy();
    const userRow = screen.getByText('USER').closest('li') as HTMLElement;
    expect((userRow.querySelector('.admin-roles__bar') as HTMLElement).style.width).toBe('75%');
  });

  it('leads back to the board without signing out', async () => {
    serve({ 'GET /admin/stats': () => envelope(STATS) });
    renderConsole();
    await userEvent.click(screen.getByRole('link', { name: '返回应用' }));
    expect(await screen.findByText('board')).toBeTruthy();
    expect(useAuthStore.getState().user).toMatchObject(ADMIN);
  });

  it('says when the figures fail to load', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    serve({ 'GET /admin/stats': () => envelope(null, { code: 500, status: 500, message: 'x' }) });
    renderConsole();
    expect(await screen.findByText('加载失败')).toBeTruthy();
  });

  it('searches from page 1 and pages through the users', async () => {
    const user = {
      id: 'u1',
      nickname: null,
      email: 'ann@example.com',
      role: 'USER',
      createdAt: '2026-12-01T10:00:00.000Z',
      activeDays: 5,
      maxStreak: 3,
      taskCreated: 7,
      taskCompleted: 2,
      pomodoroCount: 4,
      deviceCount: 1,
      hasPassword: true,
    };
    const requests = serve({
      'GET /admin/stats': () => envelope(STATS),
      'GET /admin/users': () => envelope({ list: [user], total: 45 }),
    });
    renderConsole();
    await userEvent.click(screen.getByRole('tab', { name: '用户管理' }));
    expect(await screen.findByText('ann@example.com')).toBeTruthy();
    expect(screen.getByText('A')).toBeTruthy();
    expect(screen.getByText('✓')).toBeTruthy();
    expect(screen.getByText('共 45 条')).toBeTruthy();
    expect(screen.getByText('1 / 3')).toBeTruthy();
    expect((screen.getByRole('button', { name: '上一页' }) as HTMLButtonElement).disabled).toBe(true);

    await userEvent.click(screen.getByRole('button', { name: '下一页' }));
    await screen.findByText('2 / 3');
    await userEvent.type(screen.getByPlaceholderText('搜索邮箱或昵称...'), 'ann{Enter}');
    await screen.findByText('1 / 3');
    const urls = requests.filter((r) => r.url.includes('/admin/users')).map((r) => new URL(r.url).search);
    expect(urls).toEqual(['?page=1&pageSize=20', '?page=2&pageSize=20', '?page=1&pageSize=20&search=ann']);
  });

  it('steps the version after saving and asks before activating', async () => {
    const docs = [
      { id: 'd1', type: 'privacy', version: '1.8', content: '旧', isActive: false, createdAt: '2026-12-01T00:00:00Z' },
    ];
    const requests = serve({
      'GET /admin/stats': () => envelope(STATS),
      'GET /admin/legal': () => envelope(docs),
      'POST /admin/legal': () => envelope(docs[0]),
      'PUT /admin/legal/d1': () => envelope(docs[0]),
    });
    renderConsole();
    await userEvent.click(screen.getByRole('tab', { name: '隐私文件' }));
    await screen.findByText('v1.8');

    await userEvent.click(screen.getByRole('button', { name: '保存新版本' }));
    expect(useToastStore.getState().toasts.map((t) => [t.type, t.message])).toEqual([['warning', '内容不能为空']]);

    const version = screen.getByPlaceholderText('版本号');
    await userEvent.clear(version);
    await userEvent.type(version, '1.9');
    await userEvent.type(screen.getByPlaceholderText('在此输入隐私政策或用户协议内容...'), '新的隐私政策');
    await userEvent.click(screen.getByRole('button', { name: '保存新版本' }));
    await waitFor(() => expect((version as HTMLInputElement).value).toBe('1.10'));
    expect((screen.getByPlaceholderText('在此输入隐私政策或用户协议内容...') as HTMLTextAreaElement).value).toBe('');
    expect(bodyOf(requests.find((r) => r.method === 'POST'))).toEqual({
      type: 'privacy',
      content: '新的隐私政策',
      version: '1.9',
    });

    await userEvent.click(screen.getByRole('button', { name: '设为生效' }));
    const dialog = await screen.findByRole('dialog', { name: '设为生效' });
    expect(within(dialog).getByText('确定将此版本设为当前生效？')).toBeTruthy();
    await userEvent.click(within(dialog).getByRole('button', { name: '确定' }));
    await waitFor(() => expect(requests.some((r) => r.method === 'PUT')).toBe(true));
    expect(bodyOf(requests.find((r) => r.method === 'PUT'))).toEqual({ isActive: true });
  });

  it('adds a provider, keeps the stored key on edit, and switches it off', async () => {
    const stored = {
      id: 'p1',
      name: 'OpenAI',
      provider: 'openai',
      baseUrl: '',
      apiKey: '****abcd',
      model: 'gpt-4',
      temperature: null,
      maxTokens: 4096,
      isDefault: false,
      isActive: true,
    };
    const requests = serve({
      'GET /admin/stats': () => envelope(STATS),
      'GET /admin/ai/providers': () => envelope([stored]),
      'POST /admin/ai/providers': () => envelope(stored),
      'PUT /admin/ai/providers/p1': () => envelope(stored),
      'POST /admin/ai/providers/p1/default': () => envelope(stored),
    });
    renderConsole();
    await userEvent.click(screen.getByRole('tab', { name: 'AI 模型' }));
    const row = (await screen.findByRole('cell', { name: 'gpt-4' })).closest('tr') as HTMLElement;
    expect(within(row).getAllByRole('cell').map((cell) => cell.textContent)).toEqual([
      'OpenAI',
      'OpenAI',
      'gpt-4',
      '-',
      '4096',
      '设为默认',
      '生效',
      '编辑停用',
    ]);

    await userEvent.click(screen.getByRole('button', { name: '+ 新增 Provider' }));
    expect((screen.getByPlaceholderText('留空将使用默认值') as HTMLInputElement).value).toBe(
      'https://dashscope.aliyuncs.com/compatible-mode/v1',
    );
    await userEvent.type(screen.getByPlaceholderText('如：阿里云百炼'), '百炼');
    await userEvent.selectOptions(screen.getByLabelText('Provider 类型'), 'deepseek');
    expect((screen.getByPlaceholderText('留空将使用默认值') as HTMLInputElement).value).toBe('https://api.deepseek.com/v1');
    await userEvent.type(screen.getByLabelText('API Key'), 'sk-new');
    await userEvent.type(screen.getByPlaceholderText('qwen-max / gpt-4'), 'deepseek-chat');
    await userEvent.clear(screen.getByLabelText('Temperature'));
    await userEvent.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(screen.queryByText('新增 Provider')).toBeNull());
    expect(bodyOf(requests.find((r) => r.method === 'POST'))).toEqual({
      name: '百炼',
      provider: 'deepseek',
      baseUrl: 'https://api.deepseek.com/v1',
      apiKey: 'sk-new',
      model: 'deepseek-chat',
      maxTokens: 4096,
    });

    await userEvent.click(screen.getByRole('button', { name: '编辑' }));
    expect((screen.getByPlaceholderText('留空将使用默认值') as HTMLInputElement).value).toBe('https://api.openai.com/v1');
    expect(screen.getByLabelText('API Key').getAttribute('placeholder')).toBe('****abcd');
    await userEvent.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(requests.some((r) => r.method === 'PUT')).toBe(true));
    expect(bodyOf(requests.find((r) => r.method === 'PUT'))).not.toHaveProperty('apiKey');

    await userEvent.click(await screen.findByRole('button', { name: '停用' }));
    await waitFor(() => expect(requests.filter((r) => r.method === 'PUT')).toHaveLength(2));
    expect(bodyOf(requests.filter((r) => r.method === 'PUT')[1])).toEqual({ isActive: false });
    await userEvent.click(screen.getByRole('button', { name: '设为默认' }));
    await waitFor(() => expect(requests.some((r) => r.url.endsWith('/p1/default'))).toBe(true));
  });

  it('shows the error toast when switching fails', async () => {
    serve({
      'GET /admin/stats': () => envelope(STATS),
      'GET /admin/ai/providers': () => envelope([]),
      'GET /admin/speech/providers': () =>
        envelope([{ id: 's1', name: '语音', provider: 'bailian', baseUrl: '', apiKey: '****', model: 'paraformer-v2', isDefault: true, isActive: false }]),
      'PUT /admin/speech/providers/s1': () => envelope(null, { code: 500, status: 500, message: 'x' }),
    });
    renderConsole();
    await userEvent.click(screen.getByRole('tab', { name: 'AI 模型' }));
    await userEvent.click(screen.getByRole('tab', { name: '语音识别' }));
    expect(await screen.findByText('语音识别 Provider 配置')).toBeTruthy();
    const row = (await screen.findByRole('cell', { name: 'paraformer-v2' })).closest('tr') as HTMLElement;
    expect(within(row).getAllByRole('cell').map((cell) => cell.textContent)).toEqual([
      '语音',
      '阿里云百炼 (Bailian)',
      'paraformer-v2',
      '-',
      '默认',
      '停用',
      '编辑启用',
    ]);
    await userEvent.click(within(row).getByRole('button', { name: '启用' }));
    await waitFor(() =>
      expect(useToastStore.getState().toasts.map((t) => t.message)).toEqual(['更新状态失败']),
    );
  });
});
