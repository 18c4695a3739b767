import { notificationApi, type ServiceNotification } from '../../lib/api/notificationApi';
import { electronAPI } from '../desktopBridge';

// The desktop notices of the main window, whichever path brought the notification (the live
// stream or the fallback poll): each one is raised once per run of the document.

/** The most one poll raises; the rest wait for the next run. */
export const MAX_PER_POLL = 3;
/** How many titles a combined notice names. */
const TITLES_IN_SUMMARY = 3;

// What this document has raised; lost on reload, so unread ones come again after a restart.
const announced = new Set<string>();

export type StillCurrent = () => boolean;

/** The notice for several notifications at once: a count and the first titles. */
export function summaryOf(notifications: readonly ServiceNotification[]): { title: string; body: string } {
  const titles = notifications.slice(0, TITLES_IN_SUMMARY).map((n) => n.title);
  const more = notifications.length > TITLES_IN_SUMMARY ? '等' : '';
  return { title: `你有 ${notifications.length} 条新提醒`, body: titles.join('、') + more };
}

// Unread and not raised yet, in the order given; marked raised before any is sent, so a run
// that overlaps this one cannot raise them again.
function takeNew(notifications: readonly ServiceNotification[], limit = Infinity): ServiceNotification[] {
  const fresh = notifications.filter((n) => !n.isRead && !announced.has(n.id)).slice(0, limit);
  for (const n of fresh) announced.add(n.id);
  return fresh;
}

async function pushAllowed(stillCurrent: StillCurrent): Promise<boolean> {
  const preference = await notificationApi.getPreference();
  return stillCurrent() && preference?.pushEnabled !== false;
}

const raise = (title: string, body: string) => electronAPI.sendNativeNotification(title, body);
const hasNew = (notifications: readonly ServiceNotification[]) => notifications.some((n) => !n.isRead && !announced.has(n.id));

async function sendEach(fresh: readonly ServiceNotification[], stillCurrent: StillCurrent): Promise<void> {
  for (const notification of fresh) {
    if (!stillCurrent()) return;
    await raise(notification.title, notification.body ?? '');
  }
}

async function sendTogether(fresh: readonly ServiceNotification[], stillCurrent: StillCurrent): Promise<void> {
  if (fresh.length === 0 || !stillCurrent()) return;
  const { title, body } = fresh.length === 1 ? { title: fresh[0].title, body: fresh[0].body ?? '' } : summaryOf(fresh);
  await raise(title, body);
}

/** Raises each new one on its own. */
export async function raiseEach(notifications: readonly ServiceNotification[], stillCurrent: StillCurrent): Promise<void> {
  if (hasNew(notifications) && (await pushAllowed(stillCurrent))) await sendEach(takeNew(notifications), stillCurrent);
}

/** Raises the new ones as one notice when there are several (a wake-up does not bring a pile). */
export async function raiseTogether(notifications: readonly ServiceNotification[], stillCurrent: StillCurrent): Promise<void> {
  if (hasNew(notifications) && (await pushAllowed(stillCurrent))) await sendTogether(takeNew(notifications), stillCurrent);
}

/**
 * The first page's new unread ones: three at most, each on its own (the poll), or all of them
 * in one notice when there are several (`together`, catching up after a start or a gap).
 */
export async function raiseFromPage(stillCurrent: StillCurrent, { together = false } = {}): Promise<void> {
  if (!(await pushAllowed(stillCurrent))) return;
  const { notifications } = await notificationApi.list();
  if (!stillCurrent()) return;
  if (together) await sendTogether(takeNew(notifications), stillCurrent);
  else await sendEach(takeNew(notifications, MAX_PER_POLL), stillCurrent);
}
