export interface DayCell {
  date: Date;
  inMonth: boolean;
}

/** The days shown for a month: the leading days of the previous month (weeks start on Sunday),
 * the month itself, and the trailing days that complete the last week. */
export function monthCells(year: number, month: number): DayCell[] {
  const first = new Date(year, month, 1);
  const daysInMonth = new Date(year, month + 1, 0).getDate();
  const leading = first.getDay();
  const trailing = 6 - new Date(year, month, daysInMonth).getDay();
  const cells: DayCell[] = [];
  for (let offset = -leading; offset < daysInMonth + trailing; offset++) {
    cells.push({ date: new Date(year, month, offset + 1), inMonth: offset >= 0 && offset < daysInMonth });
  }
  return cells;
}

export function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}
