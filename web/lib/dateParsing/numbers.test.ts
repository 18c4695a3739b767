import { describe, expect, it } from 'vitest';
import { adjustHour, parseChineseNumber, parseHour, parseMinute, type Period } from './numbers';

describe('parseChineseNumber', () => {
  it.each([
    ['7', 7],
    ['09', 9],
    ['23', 23],
    ['十', 10],
    ['十二', 12],
    ['二十', 20],
    ['二十三', 23],
    ['两', 2],
    ['零', 0],
    ['一二', 12],
    ['三x', 3],
    ['', 0],
  ])('reads %j as %i', (text, value) => {
    expect(parseChineseNumber(text)).toBe(value);
  });
});

describe('parseHour and parseMinute', () => {
  it.each([
    ['3点', 3],
    ['十点', 10],
    ['15:', 15],
    ['八：', 8],
  ])('hour %j is %i', (text, hour) => {
    expect(parseHour(text)).toBe(hour);
  });

  it.each([
    ['30', 30],
    ['半', 30],
    ['二十五分', 25],
    ['：05', 5],
    ['一刻', 15],
    ['三刻', 45],
    ['两刻', 30],
  ])('minute %j is %i', (text, minute) => {
    expect(parseMinute(text)).toBe(minute);
  });
});

describe('adjustHour', () => {
  it.each<[number, Period | undefined, number]>([
    [3, '下午', 15],
    [12, '下午', 12],
    [8, '晚上', 20],
    [12, '晚上', 24],
    [22, '晚上', 22],
    [12, '凌晨', 0],
    [2, '凌晨', 2],
    [9, '上午', 9],
    [7, '早晨', 7],
    [6, '清晨', 6],
    [9, undefined, 9],
  ])('%i with %s is %i', (hour, period, adjusted) => {
    expect(adjustHour(hour, period)).toBe(adjusted);
  });
});
