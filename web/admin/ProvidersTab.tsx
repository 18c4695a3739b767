import { useCallback, useEffect, useState } from 'react';
import { Button } from '../components/Button';
import { cn } from '../lib/cn';
import { logger } from '../lib/logger';
import { toast } from '../lib/toast';
import { AdminTable } from './AdminTable';
import { adminApi, type Provider, type ProviderKind } from './adminApi';
import { ProviderForm } from './ProviderForm';
import { LLM_PROVIDER_TYPES, SPEECH_PROVIDER_TYPES, typeLabel, type ProviderType } from './providerPresets';
import { providerBody, type ProviderFormValues } from './rules';

interface KindSetup {
  kind: ProviderKind;
  heading: string;
  types: readonly ProviderType[];
  withNumbers: boolean;
  namePlaceholder: string;
  modelPlaceholder: string;
}

const LLM: KindSetup = {
  kind: 'ai',
  heading: 'AI 模型配置',
  types: LLM_PROVIDER_TYPES,
  withNumbers: true,
  namePlaceholder: '如：阿里云百炼',
  modelPlaceholder: 'qwen-max / gpt-4',
};

const SPEECH: KindSetup = {
  kind: 'speech',
  heading: '语音识别 Provider 配置',
  types: SPEECH_PROVIDER_TYPES,
  withNumbers: false,
  namePlaceholder: '如：阿里云百炼语音识别',
  modelPlaceholder: 'paraformer-v2',
};

export function ProvidersTab() {
  const [sub, setSub] = useState<'llm' | 'speech'>('llm');
  return (
    <div className="admin-providers">
      <div className="admin-subtabs" role="tablist">
        {(
          [
            ['llm', 'LLM 模型'],
            ['speech', '语音识别'],
          ] as const
        ).map(([key, label]) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={sub === key}
            className={cn('admin-subtab', { 'admin-subtab--active': sub === key })}
            onClick={() => setSub(key)}
          >
            {label}
          </button>
        ))}
      </div>
      <ProviderSection key={sub} setup={sub === 'llm' ? LLM : SPEECH} />
    </div>
  );
}

function ProviderSection({ setup }: { setup: KindSetup }) {
  const { kind, types, withNumbers } = setup;
  const [providers, setProviders] = useState<Provider[]>([]);
  const [loading, setLoading] = useState(true);
  // null: no form; 'new': adding; a provider: editing it.
  const [form, setForm] = useState<Provider | 'new' | null>(null);

  // Only the first load shows "加载中..."; a reload after a change keeps the table until it is replaced.
  const reload = useCallback(
    () =>
      adminApi
        .providers(kind)
        .then(setProviders)
        .catch((error: unknown) => logger.error('[AdminPage] load providers failed:', error))
        .finally(() => setLoading(false)),
    [kind],
  );

  useEffect(() => {
    void reload();
  }, [reload]);

  const save = async (values: ProviderFormValues) => {
    const body = providerBody(values, withNumbers);
    try {
      if (form && form !== 'new') await adminApi.updateProvider(kind, form.id, body);
      else await adminApi.createProvider(kind, body);
      setForm(null);
      await reload();
    } catch {
      toast.error('保存失败');
    }
  };

  const act = async (action: () => Promise<unknown>, failure: string) => {
    try {
      await action();
      await reload();
    } catch {
      toast.error(failure);
    }
  };

  const columns = withNumbers
    ? ['名称', '类型', '模型', 'Temperature', 'Max Tokens', '默认', '状态', '操作']
    : ['名称', '类型', '模型', 'Base URL', '默认', '状态', '操作'];

  return (
    <section className="admin-provider-section" aria-labelledby={`admin-${kind}-heading`}>
      <div className="admin-section-head">
        <h2 id={`admin-${kind}-heading`} className="admin-card__title">
          {setup.heading}
        </h2>
        <Button size="sm" onClick={() => setForm('new')}>
          + 新增 Provider
        </Button>
      </div>
      {form && (
        <ProviderForm
          key={form === 'new' ? 'new' : form.id}
          types={types}
          editing={form === 'new' ? null : form}
          withNumbers={withNumbers}
          namePlaceholder={setup.namePlaceholder}
          modelPlaceholder={setup.modelPlaceholder}
          onSave={save}
          onCancel={() => setForm(null)}
        />
      )}
      <AdminTable columns={columns} loading={loading} emptyText="暂无 Provider" rowCount={providers.length}>
        {providers.map((provider) => (
          <tr key={provider.id}>
            <td>{provider.name}</td>
            <td>{typeLabel(types, provider.provider)}</td>
            <td>{provider.model}</td>
            {withNumbers ? (
              <>
                <td>{provider.temperature ?? '-'}</td>
                <td>{provider.maxTokens ?? '-'}</td>
              </>
            ) : (
              <td className="admin-table__url">{provider.baseUrl || '-'}</td>
            )}
            <td>
              {provider.isDefault ? (
                <span className="admin-badge admin-badge--blue">默认</span>
              ) : (
                <Button
                  size="sm"
                  variant="ghost"
                  onClick={() => void act(() => adminApi.setDefaultProvider(kind, provider.id), '设置默认失败')}
                >
                  设为默认
                </Button>
              )}
            </td>
            <td>
              <span className={cn('admin-badge', provider.isActive ? 'admin-badge--green' : 'admin-badge--grey')}>
                {provider.isActive ? '生效' : '停用'}
              </span>
            </td>
            <td>
              <div className="admin-table__actions">
                <Button size="sm" variant="ghost" onClick={() => setForm(provider)}>
                  编辑
                </Button>
                <Button
                  size="sm"
                  variant="ghost"
                  onClick={() =>
                    void act(
                      () => adminApi.updateProvider(kind, provider.id, { isActive: !provider.isActive }),
                      '更新状态失败',
                    )
                  }
                >
                  {provider.isActive ? '停用' : '启用'}
                </Button>
              </div>
            </td>
          </tr>
        ))}
      </AdminTable>
    </section>
  );
}
