import { useCallback, useEffect, useState } from 'react';
import { Button } from '../components/Button';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { logger } from '../lib/logger';
import { toast } from '../lib/toast';
import { adminApi, type LegalDocument, type LegalType } from './adminApi';
import { nextVersion } from './rules';

const TYPE_LABELS: Record<LegalType, string> = { privacy: '隐私政策', terms: '用户协议' };

type Pending = { action: 'activate' | 'delete'; id: string } | null;

export function LegalTab() {
  const [type, setType] = useState<LegalType>('privacy');
  const [version, setVersion] = useState('1.0');
  const [content, setContent] = useState('');
  const [saving, setSaving] = useState(false);
  const [documents, setDocuments] = useState<LegalDocument[]>([]);
  const [loading, setLoading] = useState(true);
  const [openId, setOpenId] = useState<string | null>(null);
  const [pending, setPending] = useState<Pending>(null);

  // Only the first load shows "加载中..."; a reload after a change keeps the list until it is replaced.
  const reload = useCallback(
    () =>
      adminApi
        .legal()
        .then(setDocuments)
        .catch((error: unknown) => logger.error('[AdminPage] load legal documents failed:', error))
        .finally(() => setLoading(false)),
    [],
  );

  useEffect(() => {
    void reload();
  }, [reload]);

  const save = async () => {
    if (!content.trim()) {
      toast.warning('内容不能为空');
      return;
    }
    setSaving(true);
    try {
      await adminApi.createLegal(type, content, version);
      setContent('');
      setVersion(nextVersion(version));
      await reload();
    } catch {
      toast.error('保存失败');
    } finally {
      setSaving(false);
    }
  };

  const confirm = async () => {
    if (!pending) return;
    const { action, id } = pending;
    setPending(null);
    try {
      if (action === 'activate') await adminApi.activateLegal(id);
      else await adminApi.deleteLegal(id);
      await reload();
    } catch {
      toast.error(action === 'activate' ? '设置失败' : '删除失败');
    }
  };

  return (
    <div className="admin-legal">
      <section className="admin-card" aria-labelledby="admin-legal-form">
        <h2 id="admin-legal-form" className="admin-card__title">
          新建/更新文档
        </h2>
        <div className="admin-form__row">
          <select
            className="admin-input admin-input--narrow"
            aria-label="文档类型"
            value={type}
            onChange={(event) => setType(event.target.value as LegalType)}
          >
            <option value="privacy">隐私政策</option>
            <option value="terms">用户协议</option>
          </select>
          <input
            className="admin-input admin-input--narrow"
            aria-label="版本号"
            placeholder="版本号"
            value={version}
            onChange={(event) => setVersion(event.target.value)}
          />
        </div>
        <textarea
          className="admin-input admin-textarea"
          aria-label="文档内容"
          placeholder="在此输入隐私政策或用户协议内容..."
          value={content}
          onChange={(event) => setContent(event.target.value)}
        />
        <div className="admin-form__actions">
          <Button onClick={() => void save()} loading={saving}>
            保存新版本
          </Button>
        </div>
      </section>
      <section className="admin-card" aria-labelledby="admin-legal-history">
        <h2 id="admin-legal-history" className="admin-card__title">
          历史版本
        </h2>
        {loading ? (
          <p className="admin__state">加载中...</p>
        ) : documents.length === 0 ? (
          <p className="admin__state">暂无文档</p>
        ) : (
          <ul className="admin-docs">
            {documents.map((doc) => (
              <li key={doc.id} className="admin-doc">
                <div className="admin-doc__head">
                  <span className="admin-doc__type">{TYPE_LABELS[doc.type] ?? doc.type}</span>
                  <span className="admin-doc__version">{`v${doc.version}`}</span>
                  {doc.isActive && <span className="admin-badge admin-badge--green">当前生效</span>}
                  <span className="admin-doc__date">{new Date(doc.createdAt).toLocaleDateString('zh-CN')}</span>
                  <span className="admin-doc__buttons">
                    <Button size="sm" variant="ghost" onClick={() => setOpenId(openId === doc.id ? null : doc.id)}>
                      {openId === doc.id ? '收起' : '查看'}
                    </Button>
                    {!doc.isActive && (
                      <Button size="sm" variant="outline" onClick={() => setPending({ action: 'activate', id: doc.id })}>
                        设为生效
                      </Button>
                    )}
                    <Button size="sm" variant="outline-danger" onClick={() => setPending({ action: 'delete', id: doc.id })}>
                      删除
                    </Button>
                  </span>
                </div>
                {openId === doc.id && <pre className="admin-doc__content">{doc.content}</pre>}
              </li>
            ))}
          </ul>
        )}
      </section>
      <ConfirmDialog
        open={pending !== null}
        title={pending?.action === 'activate' ? '设为生效' : '删除版本'}
        message={pending?.action === 'activate' ? '确定将此版本设为当前生效？' : '确定删除此版本？'}
        variant={pending?.action === 'activate' ? 'primary' : 'danger'}
        onConfirm={() => void confirm()}
        onCancel={() => setPending(null)}
      />
    </div>
  );
}
