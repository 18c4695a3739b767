// The picker's value is local wall-clock text "YYYY-MM-DDTHH:mm"; the empty text means no value.

const VALUE_PATTERN = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/;
const TYPED_DATE_TIME = /^(\d{4})-(\d{1,2})-(\d{1,2})T(\d{1,2}):(\d{2})$/;
const TYPED_DATE = /^(\d{4})-(\d{1,2})-(\d{1,2})$/;

const pad = (n: number) => String(n).padStart(2, '0');

/** A local date built from its parts, or null when the parts name no real date and time. */
function realDate(year: number, month: number, day: number, hour: number, minute: number): Date | null {
  if (hour > 23 || minute > 59) return null;
  const date = new Date(year, month - 1, day, hour, minute);
  const exists = date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day;
  return exists ? date : null;
}

export function parsePickerValue(value: string): Date | null {
  const match = VALUE_PATTERN.exec(value);
  if (!match) return null;
  const [year, month, day, hour, minute] = match.slice(1).map(Number);
  return realDate(year, month, day, hour, minute);
}

export function formatPickerValue(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/** The text the field shows for a value: "YYYY-MM-DD HH:mm", or empty. */
export function displayText(value: string): string {
  return parsePickerValue(value) ? value.replace('T', ' ') : '';
}

/** The value a typed text sets, or null when the text is rejected. */
export function valueFromTyped(text: string): string | null {
  const trimmed = text.trim();
  if (!trimmed) return '';
  const normalised = trimmed.replace(/\//g, '-').replace(' ', 'T');
  const full = TYPED_DATE_TIME.exec(normalised);
  const dateOnly = full ? null : TYPED_DATE.exec(normalised);
  const parts = full ?? (dateOnly ? [...dateOnly, '0', '0'] : null);
  if (!parts) return null;
  const [year, month, day, hour, minute] = parts.slice(1, 6).map(Number);
  const date = realDate(year, month, day, hour, minute);
  return date ? formatPickerValue(date) : null;
}

/** Picker text for a stored timestamp, or empty. */
export function pickerValueFromIso(iso: string | null | undefined): string {
  if (!iso) return '';
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? '' : formatPickerValue(date);
}

/** The timestamp of a picker value, or null for no value. */
export function isoFromPickerValue(value: string): string | null {
  const date = parsePickerValue(value);
  return date ? date.toISOString() : null;
}
