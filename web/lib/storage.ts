/** The asynchronous key/value storage the API client keeps its tokens in. */
export interface AsyncStorage {
  getItem<T = unknown>(key: string): Promise<T | null>;
  setItem(key: string, value: unknown): Promise<void>;
  removeItem(key: string): Promise<void>;
  clear(): Promise<void>;
}

const isQuotaError = (error: unknown) =>
  error instanceof DOMException && (error.name === 'QuotaExceededError' || error.name === 'NS_ERROR_DOM_QUOTA_REACHED');

/** JSON values in local storage under `prefix` + key. Failures are logged, never thrown. */
export class PrefixedStorage {
  constructor(readonly prefix = 'corvane:') {}

  getItem<T = unknown>(key: string): T | null {
    try {
      const text = localStorage.getItem(this.prefix + key);
      return text === null ? null : (JSON.parse(text) as T);
    } catch (error) {
      console.error(`[Storage] Failed to get item "${key}":`, error);
      return null;
    }
  }

  setItem(key: string, value: unknown): void {
    try {
      localStorage.setItem(this.prefix + key, JSON.stringify(value));
    } catch (error) {
      console.error(`[Storage] Failed to set item "${key}":`, error);
      if (isQuotaError(error)) {
        console.warn('[Storage] LocalStorage quota exceeded, cleaning old data...');
        this.cleanupOldData();
      }
    }
  }

  removeItem(key: string): void {
    try {
      localStorage.removeItem(this.prefix + key);
    } catch {
      // Nothing to report: a storage that cannot be reached holds nothing to remove.
    }
  }

  clear(): void {
    try {
      // Collect first: removing while walking shifts the indexes of the keys left.
      const keys: string[] = [];
      for (let i = 0; i < localStorage.length; i++) {
        const key = localStorage.key(i);
        if (key?.startsWith(this.prefix)) keys.push(key);
      }
      keys.forEach((key) => localStorage.removeItem(key));
    } catch {
      // As removeItem.
    }
  }

  cleanupOldData(): void {
    this.removeItem('tasks');
  }
}

/** The same operations as promises, over one prefixed storage. */
export class AsyncPrefixedStorage implements AsyncStorage {
  constructor(readonly sync: PrefixedStorage) {}

  async getItem<T = unknown>(key: string): Promise<T | null> {
    return this.sync.getItem<T>(key);
  }

  async setItem(key: string, value: unknown): Promise<void> {
    this.sync.setItem(key, value);
  }

  async removeItem(key: string): Promise<void> {
    this.sync.removeItem(key);
  }

  async clear(): Promise<void> {
    this.sync.clear();
  }
}

export function createStorage(namespace = 'corvane'): AsyncPrefixedStorage {
  return new AsyncPrefixedStorage(new PrefixedStorage(`${namespace}:`));
}
