import type { CorvaneNative } from '../native';
import type { AsyncStorage } from '../storage';

/**
 * Tokens in the operating system's credential store through the shell's secret commands.
 * When the store does not answer, the tokens live in memory for this run only: they are
 * never written to local storage, and neither values nor stored texts reach the log.
 */
export class SecretTokenStorage implements AsyncStorage {
  private readonly memory = new Map<string, unknown>();
  private readonly touched = new Set<string>();
  private memoryOnly = false;

  constructor(private readonly shell: Pick<CorvaneNative, 'invoke'>) {}

  async getItem<T = unknown>(key: string): Promise<T | null> {
    this.touched.add(key);
    if (!this.memoryOnly) {
      try {
        const text = await this.shell.invoke('read_secret', { key });
        return typeof text === 'string' ? this.decode<T>(key, text) : null;
      } catch (error) {
        this.fallBack(error);
      }
    }
    return (this.memory.get(key) as T | undefined) ?? null;
  }

  async setItem(key: string, value: unknown): Promise<void> {
    await this.write(key, value === undefined ? null : value);
  }

  async removeItem(key: string): Promise<void> {
    await this.write(key, null);
  }

  async clear(): Promise<void> {
    await Promise.all([...this.touched].map((key) => this.removeItem(key)));
  }

  private async write(key: string, value: unknown): Promise<void> {
    this.touched.add(key);
    if (!this.memoryOnly) {
      try {
        await this.shell.invoke('write_secret', { key, value: value === null ? null : JSON.stringify(value) });
        return;
      } catch (error) {
        this.fallBack(error);
      }
    }
    if (value === null) this.memory.delete(key);
    else this.memory.set(key, value);
  }

  private decode<T>(key: string, text: string): T | null {
    try {
      return JSON.parse(text) as T;
    } catch {
      // The parser's message would quote the stored text, so only the key is logged.
      console.error(`[tokenStorage] unreadable secret "${key}"`);
      return null;
    }
  }

  private fallBack(error: unknown): void {
    if (this.memoryOnly) return;
    this.memoryOnly = true;
    console.error('[tokenStorage] credential store unavailable, keeping tokens in memory for this run:', error);
  }
}
