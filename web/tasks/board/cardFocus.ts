import { createContext, useContext, useLayoutEffect, useRef, useSyncExternalStore, type FocusEvent, type KeyboardEvent } from 'react';

/**
 * Which card of a board (or a drawer) holds its one tab stop. Each card asks only whether it is
 * that card, so moving focus draws two cards again, not hundreds.
 */
export interface CardFocusGroup {
  tabStop(): string | null;
  setTabStop(taskId: string | null): void;
  subscribe(listener: () => void): () => void;
}

export function createCardFocusGroup(): CardFocusGroup {
  let current: string | null = null;
  const listeners = new Set<() => void>();
  return {
    tabStop: () => current,
    setTabStop(taskId) {
      if (taskId === current) return;
      current = taskId;
      for (const listener of listeners) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export const CardFocusContext = createContext<CardFocusGroup | null>(null);

const unsubscribed = () => () => undefined;

/** 0 for the group's tab stop and -1 for its other cards; a card outside any group is its own tab stop. */
export function useCardTabIndex(taskId: string): { tabIndex: 0 | -1; grouped: boolean } {
  const group = useContext(CardFocusContext);
  const isStop = useSyncExternalStore(group ? group.subscribe : unsubscribed, () => group?.tabStop() === taskId);
  if (!group) return { tabIndex: 0, grouped: false };
  return { tabIndex: isStop ? 0 : -1, grouped: true };
}

/** What a card is in the DOM; a run of them that arrows move through is marked `data-card-column`. */
export const CARD_SELECTOR = 'article[data-task-id]';
const COLUMN_SELECTOR = '[data-card-column]';

const cardsIn = (root: ParentNode) => Array.from(root.querySelectorAll<HTMLElement>(CARD_SELECTOR));
const idOf = (card: HTMLElement) => card.dataset.taskId ?? '';
const cardById = (root: ParentNode, taskId: string | null) =>
  taskId === null ? undefined : cardsIn(root).find((card) => idOf(card) === taskId);

// A drawer's list is itself its one column.
function columnsIn(root: HTMLElement): HTMLElement[][] {
  const columns = root.matches(COLUMN_SELECTOR) ? [root] : Array.from(root.querySelectorAll<HTMLElement>(COLUMN_SELECTOR));
  return columns.map(cardsIn);
}

export const NAVIGATION_KEYS = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End'] as const;
type NavigationKey = (typeof NAVIGATION_KEYS)[number];
const isNavigationKey = (key: string): key is NavigationKey => (NAVIGATION_KEYS as readonly string[]).includes(key);

/**
 * The card a key moves to from `card`: up and down within its column, Home and End to the column's
 * ends, left and right to the nearest column that has cards, at the same place or its last card.
 */
export function cardAfterKey(root: HTMLElement, card: HTMLElement, key: NavigationKey): HTMLElement | undefined {
  const columns = columnsIn(root);
  const column = columns.findIndex((cards) => cards.includes(card));
  if (column < 0) return undefined;
  const cards = columns[column];
  const row = cards.indexOf(card);
  switch (key) {
    case 'ArrowUp':
      return cards[row - 1];
    case 'ArrowDown':
      return cards[row + 1];
    case 'Home':
      return cards[0];
    case 'End':
      return cards[cards.length - 1];
    case 'ArrowLeft':
    case 'ArrowRight': {
      const step = key === 'ArrowLeft' ? -1 : 1;
      for (let other = column + step; other >= 0 && other < columns.length; other += step) {
        const there = columns[other];
        if (there.length > 0) return there[Math.min(row, there.length - 1)];
      }
      return undefined;
    }
  }
}

/** The card that takes focus once `card` leaves its place: the next one in its column, else the one before. */
export function cardAfterLeaving(card: HTMLElement): HTMLElement | undefined {
  const column = card.closest<HTMLElement>(COLUMN_SELECTOR);
  if (!column) return undefined;
  const cards = cardsIn(column);
  const row = cards.indexOf(card);
  return cards[row + 1] ?? cards[row - 1];
}

const focusIsLost = () => document.activeElement === null || document.activeElement === document.body;

interface Focused {
  card: HTMLElement;
  // The ids around it in its column when it took focus, nearest first.
  after: string[];
  before: string[];
}

/**
 * Arrow keys, Home and End between the cards inside the returned element, and the tab stop kept on
 * a card that is there: the last one focused, else the first. When the focused card goes (deleted,
 * or drawn anew elsewhere after a change), focus goes to the same task where it is now, else to
 * its nearest neighbour of the moment it took focus.
 */
export function useCardNavigation<T extends HTMLElement>(group: CardFocusGroup) {
  const root = useRef<T>(null);
  const focused = useRef<Focused | null>(null);

  useLayoutEffect(() => {
    const element = root.current;
    if (!element) return;
    const settle = () => {
      const last = focused.current;
      if (last && !last.card.isConnected && focusIsLost()) {
        focused.current = null;
        const cards = cardsIn(element);
        const byId = new Map(cards.map((card) => [idOf(card), card]));
        const present = (ids: string[]) => ids.map((id) => byId.get(id)).find(Boolean);
        const target = byId.get(idOf(last.card)) ?? present(last.after) ?? present(last.before) ?? cards[0];
        target?.focus();
      }
      // Mostly the tab stop's card is there, drawn with tab index 0; else it may be about to be.
      const stopDrawn = !!element.querySelector(`${CARD_SELECTOR}[tabindex="0"]`);
      if (!stopDrawn && !cardById(element, group.tabStop())) {
        const first = cardsIn(element)[0];
        group.setTabStop(first ? idOf(first) : null);
      }
    };
    settle();
    const observer = new MutationObserver(settle);
    observer.observe(element, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, [group]);

  const onFocus = (event: FocusEvent<T>) => {
    const card = event.target;
    if (!(card instanceof HTMLElement) || !card.matches(CARD_SELECTOR)) return;
    group.setTabStop(idOf(card));
    const column = card.closest<HTMLElement>(COLUMN_SELECTOR);
    const ids = column ? cardsIn(column).map(idOf) : [];
    const row = ids.indexOf(idOf(card));
    focused.current = { card, after: ids.slice(row + 1), before: ids.slice(0, Math.max(0, row)).reverse() };
  };

  const onKeyDown = (event: KeyboardEvent<T>) => {
    const card = event.target;
    if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (!isNavigationKey(event.key) || !(card instanceof HTMLElement) || !card.matches(CARD_SELECTOR) || !root.current) return;
    event.preventDefault();
    cardAfterKey(root.current, card, event.key)?.focus();
  };

  return [root, { onFocus, onKeyDown }] as const;
}

/** Whether a key press belongs to what is being typed rather than to the page's shortcuts. */
export function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (!(target instanceof HTMLInputElement)) return false;
  return !['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image'].includes(target.type);
}
