// A load from the service takes many pages, and the window goes on changing records meanwhile.
// What the window changes wins over what a page read before the change: a load never brings back a
// record deleted here, never undoes an edit made here, and never drops a record made here.

const NONE: ReadonlySet<string> = new Set();

/**
 * The records one load has read, and for every id what the load last saw shown for it. A record
 * shown differently now (another object), or named in `changedHere`, was changed by the window.
 */
export class LoadMerge<T extends { id: string }> {
  private readonly seen = new Map<string, T>();
  private readonly loaded = new Map<string, T>();

  constructor(shownAtStart: readonly T[]) {
    for (const record of shownAtStart) this.seen.set(record.id, record);
  }

  private changed(id: string, shown: ReadonlyMap<string, T>, changedHere: ReadonlySet<string>): boolean {
    return changedHere.has(id) || shown.get(id) !== this.seen.get(id);
  }

  /** Notes records the load has read without showing them yet. */
  read(records: readonly T[]): void {
    for (const record of records) this.loaded.set(record.id, record);
  }

  /** `shown` with `records` taken in where the window left them alone; nothing is removed. */
  merge(shown: readonly T[], records: readonly T[], changedHere: ReadonlySet<string> = NONE): T[] {
    this.read(records);
    const byId = new Map(shown.map((r) => [r.id, r]));
    const taken = new Map<string, T>();
    const added: T[] = [];
    for (const record of records) {
      if (this.changed(record.id, byId, changedHere)) continue;
      this.seen.set(record.id, record);
      if (byId.has(record.id)) taken.set(record.id, record);
      else added.push(record);
    }
    return [...shown.map((r) => taken.get(r.id) ?? r), ...added];
  }

  /**
   * Once every page is in: the loaded records, with the window's own changes kept, and without
   * what the load found shown untouched but the service no longer has.
   */
  finish(shown: readonly T[], changedHere: ReadonlySet<string> = NONE): T[] {
    const byId = new Map(shown.map((r) => [r.id, r]));
    const result: T[] = [];
    for (const [id, record] of this.loaded) {
      if (!this.changed(id, byId, changedHere)) result.push(record);
      else if (byId.has(id)) result.push(byId.get(id)!);
    }
    for (const record of shown) {
      if (!this.loaded.has(record.id) && this.changed(record.id, byId, changedHere)) result.push(record);
    }
    return result;
  }
}
