import { useState, type FormEvent } from 'react';
import { Button } from '../components/Button';
import type { Provider } from './adminApi';
import { presetUrl, type ProviderType } from './providerPresets';
import type { ProviderFormValues } from './rules';

export interface ProviderFormProps {
  types: readonly ProviderType[];
  /** The provider being edited; none for a new one. */
  editing: Provider | null;
  /** Language models also have temperature and max tokens. */
  withNumbers: boolean;
  namePlaceholder: string;
  modelPlaceholder: string;
  onSave(values: ProviderFormValues): Promise<void>;
  onCancel(): void;
}

function initialValues(types: readonly ProviderType[], editing: Provider | null): ProviderFormValues {
  if (!editing) {
    const first = types[0];
    return {
      name: '',
      provider: first.key,
      baseUrl: first.baseUrl,
      apiKey: '',
      model: '',
      temperature: '0.7',
      maxTokens: '4096',
    };
  }
  return {
    name: editing.name,
    provider: editing.provider,
    baseUrl: editing.baseUrl || presetUrl(types, editing.provider),
    // The stored key is never sent back; left empty, it is kept.
    apiKey: '',
    model: editing.model,
    temperature: editing.temperature == null ? '' : String(editing.temperature),
    maxTokens: editing.maxTokens == null ? '' : String(editing.maxTokens),
  };
}

export function ProviderForm({
  types,
  editing,
  withNumbers,
  namePlaceholder,
  modelPlaceholder,
  onSave,
  onCancel,
}: ProviderFormProps) {
  const [values, setValues] = useState(() => initialValues(types, editing));
  const [saving, setSaving] = useState(false);
  const set = (changes: Partial<ProviderFormValues>) => setValues((current) => ({ ...current, ...changes }));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setSaving(true);
    try {
      await onSave(values);
    } finally {
      setSaving(false);
    }
  };

  return (
    <form className="admin-card admin-provider-form" onSubmit={(event) => void submit(event)}>
      <h3 className="admin-card__title">{editing ? '编辑 Provider' : '新增 Provider'}</h3>
      <label className="admin-field">
        <span>名称</span>
        <input
          className="admin-input"
          required
          placeholder={namePlaceholder}
          value={values.name}
          onChange={(event) => set({ name: event.target.value })}
        />
      </label>
      <label className="admin-field">
        <span>Provider 类型</span>
        <select
          className="admin-input"
          value={values.provider}
          onChange={(event) => set({ provider: event.target.value, baseUrl: presetUrl(types, event.target.value) })}
        >
          {types.map((type) => (
            <option key={type.key} value={type.key}>
              {type.label}
            </option>
          ))}
        </select>
      </label>
      <label className="admin-field">
        <span>Base URL</span>
        <input
          className="admin-input"
          placeholder="留空将使用默认值"
          value={values.baseUrl}
          onChange={(event) => set({ baseUrl: event.target.value })}
        />
      </label>
      <label className="admin-field">
        <span>API Key</span>
        <input
          className="admin-input"
          type="password"
          autoComplete="off"
          required={!editing}
          placeholder={editing?.apiKey}
          value={values.apiKey}
          onChange={(event) => set({ apiKey: event.target.value })}
        />
      </label>
      <label className="admin-field">
        <span>模型</span>
        <input
          className="admin-input"
          required
          placeholder={modelPlaceholder}
          value={values.model}
          onChange={(event) => set({ model: event.target.value })}
        />
      </label>
      {withNumbers && (
        <div className="admin-form__row">
          <label className="admin-field">
            <span>Temperature</span>
            <input
              className="admin-input"
              type="number"
              min={0}
              max={2}
              step={0.1}
              value={values.temperature}
              onChange={(event) => set({ temperature: event.target.value })}
            />
          </label>
          <label className="admin-field">
            <span>Max Tokens</span>
            <input
              className="admin-input"
              type="number"
              min={1}
              step={1}
              value={values.maxTokens}
              onChange={(event) => set({ maxTokens: event.target.value })}
            />
          </label>
        </div>
      )}
      <div className="admin-form__actions">
        <Button variant="outline" onClick={onCancel}>
          取消
        </Button>
        <Button type="submit" loading={saving}>
          保存
        </Button>
      </div>
    </form>
  );
}
