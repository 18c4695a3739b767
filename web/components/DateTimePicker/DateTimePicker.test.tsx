import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DateTimePicker } from './DateTimePicker';
import { calendarPosition } from './placement';
import { valueFromTyped } from './value';

function Harness({ initial = '', onValue = () => {} }: { initial?: string; onValue?: (value: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <DateTimePicker
      label="开始"
      value={value}
      onChange={(next) => {
        setValue(next);
        onValue(next);
      }}
    />
  );
}

afterEach(() => vi.useRealTimers());

describe('typed input', () => {
  it.each([
    ['2026/3/5 9:30', '2026-03-05T09:30'],
    ['2026-03-05', '2026-03-05T00:00'],
    ['  2026-12-31 23:59 ', '2026-12-31T23:59'],
    ['', ''],
    ['2026-02-30', null],
    ['2026-04-31 10:00', null],
    ['2026-03-05 25:00', null],
    ['2026-03-05 9:5', null],
    ['明天', null],
  ])('%j gives %j', (typed, expected) => {
    expect(valueFromTyped(typed)).toBe(expected);
  });

  it('applies a typed date on Enter', async () => {
    const onValue = vi.fn();
    render(<Harness onValue={onValue} />);
    const field = screen.getByLabelText('开始');
    await userEvent.type(field, '2026/3/5 9:30{Enter}');
    expect(onValue).toHaveBeenLastCalledWith('2026-03-05T09:30');
    expect(field).toHaveProperty('value', '2026-03-05 09:30');
  });

  it('shows the previous value again after an impossible date', async () => {
    const onValue = vi.fn();
    render(<Harness initial="2026-03-05T09:30" onValue={onValue} />);
    const field = screen.getByLabelText('开始');
    await userEvent.clear(field);
    await userEvent.type(field, '2026-02-30');
    fireEvent.blur(field);
    expect(onValue).not.toHaveBeenCalled();
    expect(field).toHaveProperty('value', '2026-03-05 09:30');
  });
});

describe('placement', () => {
  const field = { top: 100, bottom: 134, left: 40 };

  it.each([
    ['below the field when there is room', field, 1000, 800, { top: 140, left: 40 }],
    ['above the field near the bottom', { top: 600, bottom: 634, left: 40 }, 1000, 800, { top: 254, left: 40 }],
    ['at the larger of 12 and the bottom fit when neither side has room', { top: 200, bottom: 234, left: 40 }, 1000, 400, { top: 48, left: 40 }],
    ['shifted left to end 12 px before the right edge', { ...field, left: 900 }, 1000, 800, { top: 140, left: 708 }],
    ['at least 12 px from the left edge', { ...field, left: 2 }, 1000, 800, { top: 140, left: 12 }],
  ])('%s', (_case, rect, width, height, expected) => {
    expect(calendarPosition(rect, width, height)).toEqual(expected);
  });
});

describe('calendar', () => {
  const open = () => userEvent.click(screen.getByRole('button', { name: '打开日期选择器' }));

  it('picks a day of the previous month from the leading cells', async () => {
    const onValue = vi.fn();
    render(<Harness initial="2027-01-10T08:20" onValue={onValue} />);
    await open();
    expect(screen.getByText('2027年 1月')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: '2026年12月31日' }));
    expect(onValue).toHaveBeenLastCalledWith('2026-12-31T08:20');
    expect(screen.getByRole('dialog', { name: '日期选择' })).toBeTruthy();
  });

  it('picks 1 January of the next year from the trailing cells of December', async () => {
    const onValue = vi.fn();
    render(<Harness initial="2026-12-10T08:00" onValue={onValue} />);
    await open();
    await userEvent.click(screen.getByRole('button', { name: '2027年1月1日' }));
    expect(onValue).toHaveBeenLastCalledWith('2027-01-01T08:00');
  });

  it('offers the value’s own minute beside the steps', async () => {
    render(<Harness initial="2026-03-05T10:07" />);
    await open();
    const minutes = screen.getByRole('combobox', { name: '分钟' });
    const labels = Array.from(minutes.querySelectorAll('option'), (option) => option.textContent);
    expect(labels).toEqual(['00分', '07分', '15分', '30分', '45分']);
  });

  it('"今天" without a value rounds the current minute down to the step', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 11, 16, 14, 52));
    const onValue = vi.fn();
    render(<Harness onValue={onValue} />);
    await open();
    await userEvent.click(screen.getByRole('button', { name: '今天' }));
    expect(onValue).toHaveBeenLastCalledWith('2026-12-16T14:45');
  });

  it('"清除" empties the value and "确定" closes the calendar', async () => {
    const onValue = vi.fn();
    render(<Harness initial="2026-03-05T10:00" onValue={onValue} />);
    await open();
    await userEvent.click(screen.getByRole('button', { name: '清除' }));
    expect(onValue).toHaveBeenLastCalledWith('');
    await userEvent.click(screen.getByRole('button', { name: '确定' }));
    expect(screen.queryByRole('dialog', { name: '日期选择' })).toBeNull();
  });

  it('closes on a press outside and on Escape, not on a press inside', async () => {
    render(<Harness initial="2026-03-05T10:00" />);
    await open();
    fireEvent.mouseDown(screen.getByRole('dialog', { name: '日期选择' }));
    expect(screen.queryByRole('dialog', { name: '日期选择' })).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('dialog', { name: '日期选择' })).toBeNull();
    await open();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: '日期选择' })).toBeNull();
  });

  it('moves between months across the year boundary', async () => {
    render(<Harness initial="2026-12-05T10:00" />);
    await open();
    await userEvent.click(screen.getByRole('button', { name: '下个月' }));
    expect(screen.getByText('2027年 1月')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: '上个月' }));
    await userEvent.click(screen.getByRole('button', { name: '上个月' }));
    expect(screen.getByText('2026年 11月')).toBeTruthy();
  });

  it('an hour chosen without a value applies to today at minute 0; a minute keeps the hour', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 11, 16, 14, 52));
    const onValue = vi.fn();
    render(<Harness onValue={onValue} />);
    await open();
    const hours = screen.getByRole('combobox', { name: '小时' });
    expect(hours.querySelector('option')?.textContent).toBe('--');
    await userEvent.selectOptions(hours, '09时');
    expect(onValue).toHaveBeenLastCalledWith('2026-12-16T09:00');
    await userEvent.selectOptions(screen.getByRole('combobox', { name: '分钟' }), '30分');
    expect(onValue).toHaveBeenLastCalledWith('2026-12-16T09:30');
  });
});
