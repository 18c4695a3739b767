import { useCallback, useEffect, useState } from 'react';
import { Button } from '../components/Button';
import { logger } from '../lib/logger';
import { AdminTable } from './AdminTable';
import { adminApi, type AdminUser } from './adminApi';
import { pageCount, USERS_PAGE_SIZE, userInitial } from './rules';

const COLUMNS = ['用户', '类型', '注册时间', '活跃天数', '连续活跃', '创建任务', '完成任务', '番茄钟', '设备数', '密码'];

export function UsersTab() {
  const [users, setUsers] = useState<AdminUser[]>([]);
  const [total, setTotal] = useState(0);
  const [page, setPage] = useState(1);
  const [search, setSearch] = useState('');
  const [query, setQuery] = useState({ page: 1, search: '', serial: 0 });
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    let live = true;
    adminApi
      .users(query.page, USERS_PAGE_SIZE, query.search)
      .then((loaded) => {
        if (!live) return;
        setUsers(loaded.list);
        setTotal(loaded.total);
      })
      .catch((error: unknown) => logger.error('[AdminPage] load users failed:', error))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [query]);

  const load = useCallback((nextPage: number, text: string) => {
    setPage(nextPage);
    setLoading(true);
    setQuery((q) => ({ page: nextPage, search: text, serial: q.serial + 1 }));
  }, []);

  const pages = pageCount(total);
  return (
    <div className="admin-users">
      <form
        className="admin-search"
        onSubmit={(event) => {
          event.preventDefault();
          load(1, search.trim());
        }}
      >
        <input
          className="admin-input"
          value={search}
          placeholder="搜索邮箱或昵称..."
          aria-label="搜索邮箱或昵称"
          onChange={(event) => setSearch(event.target.value)}
        />
        <Button type="submit" size="sm">
          搜索
        </Button>
      </form>
      <AdminTable columns={COLUMNS} loading={loading} emptyText="暂无数据" rowCount={users.length}>
        {users.map((user) => (
          <tr key={user.id}>
            <td>
              <div className="admin-user">
                <span className="admin-user__disc" aria-hidden="true">
                  {userInitial(user)}
                </span>
                <span className="admin-user__text">
                  <span className="admin-user__name">{user.nickname || '-'}</span>
                  <span className="admin-user__email">{user.email || '-'}</span>
                </span>
              </div>
            </td>
            <td>
              <span className="admin-role">{user.role}</span>
            </td>
            <td>{new Date(user.createdAt).toLocaleDateString('zh-CN')}</td>
            <td>{user.activeDays}</td>
            <td>{user.maxStreak}</td>
            <td>{user.taskCreated}</td>
            <td>{user.taskCompleted}</td>
            <td>{user.pomodoroCount}</td>
            <td>{user.deviceCount}</td>
            <td>{user.hasPassword ? '✓' : '—'}</td>
          </tr>
        ))}
      </AdminTable>
      {pages > 1 && (
        <nav className="admin-pager" aria-label="分页">
          <span>{`共 ${total} 条`}</span>
          <Button size="sm" variant="outline" disabled={page <= 1} onClick={() => load(page - 1, query.search)}>
            上一页
          </Button>
          <span>{`${page} / ${pages}`}</span>
          <Button size="sm" variant="outline" disabled={page >= pages} onClick={() => load(page + 1, query.search)}>
            下一页
          </Button>
        </nav>
      )}
    </div>
  );
}
