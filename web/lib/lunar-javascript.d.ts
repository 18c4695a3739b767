// The members of lunar-javascript the UI uses; the package ships no types.
declare module 'lunar-javascript' {
  export interface SolarDate {
    getYear(): number;
    getMonth(): number;
    getDay(): number;
    getLunar(): Lunar;
    toYmd(): string;
  }
  export interface Lunar {
    getYear(): number;
    /** Negative for a leap month. */
    getMonth(): number;
    getDay(): number;
    /** "正", "冬", "腊", "闰二"… without "月". */
    getMonthInChinese(): string;
    getDayInChinese(): string;
    getSolar(): SolarDate;
  }
  export const Solar: {
    fromDate(date: Date): SolarDate;
    fromYmd(year: number, month: number, day: number): SolarDate;
  };
  export const Lunar: {
    /** Throws when the lunar month has no such day; a negative month is the leap month. */
    fromYmd(year: number, month: number, day: number): Lunar;
  };
  export const LunarYear: {
    fromYear(year: number): { getLeapMonth(): number };
  };
}
