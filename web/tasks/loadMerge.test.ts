import { describe, expect, it } from 'vitest';
import { LoadMerge } from './loadMerge';

interface Rec {
  id: string;
  v: string;
}
const rec = (id: string, v = 'old'): Rec => ({ id, v });
const shown = (records: readonly Rec[]) => records.map((r) => `${r.id}:${r.v}`).sort();

describe('merging a load around the window\'s own changes', () => {
  // The window showed a, b, c when the load began; the service now has a, b (new), d (new).
  const a = rec('a');
  const b = rec('b');
  const c = rec('c');
  const page = [rec('a', 'svc'), rec('b', 'svc'), rec('d', 'svc')];

  it.each<[string, (start: Rec[]) => Rec[], string[], string[]]>([
    ['untouched: the service\'s copy, and what it no longer has goes at the end', (s) => s, ['a:svc', 'b:svc', 'c:old', 'd:svc'], ['a:svc', 'b:svc', 'd:svc']],
    ['edited here: the edit stays', (s) => s.map((r) => (r.id === 'a' ? rec('a', 'mine') : r)), ['a:mine', 'b:svc', 'c:old', 'd:svc'], ['a:mine', 'b:svc', 'd:svc']],
    ['deleted here: not brought back', (s) => s.filter((r) => r.id !== 'b'), ['a:svc', 'c:old', 'd:svc'], ['a:svc', 'd:svc']],
    ['made here: kept though the service lacks it', (s) => [...s, rec('local', 'mine')], ['a:svc', 'b:svc', 'c:old', 'd:svc', 'local:mine'], ['a:svc', 'b:svc', 'd:svc', 'local:mine']],
    ['the service\'s gone task edited here: kept', (s) => s.map((r) => (r.id === 'c' ? rec('c', 'mine') : r)), ['a:svc', 'b:svc', 'c:mine', 'd:svc'], ['a:svc', 'b:svc', 'c:mine', 'd:svc']],
  ])('%s', (_name, changeHere, afterMerge, afterFinish) => {
    const load = new LoadMerge([a, b, c]);
    const merged = load.merge(changeHere([a, b, c]), page);
    expect(shown(merged)).toEqual(afterMerge);
    expect(shown(load.finish(merged))).toEqual(afterFinish);
  });

  it('a change made after a page was merged still wins at the end', () => {
    const load = new LoadMerge([a, b]);
    let current = load.merge([a, b], [rec('a', 'svc')]);
    current = current.map((r) => (r.id === 'a' ? rec('a', 'mine') : r)).filter((r) => r.id !== 'b');
    load.read([rec('b', 'svc')]);
    expect(shown(load.finish(current))).toEqual(['a:mine']);
  });

  it('an id named as changed here keeps the shown record even when it is the same object', () => {
    // A write sent before the page was read can land after it: the page holds the old value.
    const load = new LoadMerge([a]);
    const changedHere = new Set(['a']);
    expect(shown(load.merge([a], [rec('a', 'stale')], changedHere))).toEqual(['a:old']);
    expect(shown(load.finish([a], changedHere))).toEqual(['a:old']);
  });

  it('a record read twice (it changed state between two walks) is shown once, as last read', () => {
    const load = new LoadMerge<Rec>([]);
    const current = load.merge([], [rec('x', 'open')]);
    load.read([rec('x', 'done')]);
    expect(shown(load.finish(current))).toEqual(['x:done']);
  });
});
