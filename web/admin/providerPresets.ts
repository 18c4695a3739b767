// Provider types and the preset base URL of each: the provider's documented public endpoint.
// Settings of the console, changed here when a provider moves its API.

export interface ProviderType {
  key: string;
  label: string;
  baseUrl: string;
}

export const LLM_PROVIDER_TYPES: readonly ProviderType[] = [
  { key: 'bailey', label: '阿里云百炼 (Bailey)', baseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1' },
  { key: 'openai', label: 'OpenAI', baseUrl: 'https://api.openai.com/v1' },
  { key: 'deepseek', label: 'DeepSeek', baseUrl: 'https://api.deepseek.com/v1' },
  // The Azure resource and deployment names are the customer's own.
  {
    key: 'azure',
    label: 'Azure OpenAI',
    baseUrl: 'https://{resource}.openai.azure.com/openai/deployments/{deployment}',
  },
];

export const SPEECH_PROVIDER_TYPES: readonly ProviderType[] = [
  { key: 'bailian', label: '阿里云百炼 (Bailian)', baseUrl: 'https://dashscope.aliyuncs.com/api/v1' },
];

export function presetUrl(types: readonly ProviderType[], key: string): string {
  return types.find((type) => type.key === key)?.baseUrl ?? '';
}

export function typeLabel(types: readonly ProviderType[], key: string): string {
  return types.find((type) => type.key === key)?.label ?? key;
}
