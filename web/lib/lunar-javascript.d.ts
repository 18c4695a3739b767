// The few members of lunar-javascript the UI uses; the package ships no types.
declare module 'lunar-javascript' {
  export interface Lunar {
    getMonthInChinese(): string;
    getDayInChinese(): string;
  }
  export const Solar: {
    fromDate(date: Date): { getLunar(): Lunar };
  };
}
