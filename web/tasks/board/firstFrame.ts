import { startTransition, useEffect, useState } from 'react';

// A card or a folded group is never shorter than this, with the gap below it.
const SHORTEST_ITEM_PX = 48;

/**
 * How many cards and groups each column draws for now. The page's first frame draws only what the
 * window can show, so it appears at once; right after that frame is painted the rest is drawn in
 * the background, where a store update or a click still comes first.
 */
export function useFirstFrameLimit(): number {
  const [limit, setLimit] = useState(() => Math.ceil(window.innerHeight / SHORTEST_ITEM_PX));
  useEffect(() => {
    const frame = window.requestAnimationFrame(() => startTransition(() => setLimit(Infinity)));
    return () => window.cancelAnimationFrame(frame);
  }, []);
  return limit;
}
