export type ClassValue = string | number | null | undefined | false | Record<string, unknown>;

/** Joins class names: texts and numbers as they are, object keys whose values are truthy. */
export function cn(...values: ClassValue[]): string {
  const names: string[] = [];
  for (const value of values) {
    if (typeof value === 'string' || typeof value === 'number') {
      if (value !== '') names.push(String(value));
    } else if (value && typeof value === 'object') {
      for (const [key, on] of Object.entries(value)) if (on) names.push(key);
    }
  }
  return names.join(' ');
}
