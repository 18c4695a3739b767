import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { Button } from './Button';
import { Checkbox } from './Checkbox';
import { Input } from './Input';

describe('Button', () => {
  it('is a primary medium button by default and clicks', async () => {
    const onClick = vi.fn();
    render(<Button onClick={onClick}>保存</Button>);
    const button = screen.getByRole('button', { name: '保存' });
    expect(button.className).toBe('ui-button ui-button--primary ui-button--md');
    expect(button.getAttribute('type')).toBe('button');
    await userEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['loading', { loading: true }, true],
    ['disabled', { disabled: true }, false],
  ])('%s disables it', async (_name, props, busy) => {
    const onClick = vi.fn();
    render(
      <Button variant="danger" size="lg" onClick={onClick} {...props}>
        删除
      </Button>,
    );
    const button = screen.getByRole('button', { name: '删除' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.querySelector('.ui-button__spinner') !== null).toBe(busy);
    expect(button.className).toContain('ui-button--danger ui-button--lg');
    await userEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });
});

describe('Input', () => {
  it('labels the field and describes it by its error', () => {
    render(<Input label="邮箱" error="邮箱格式不正确" defaultValue="x" size="lg" />);
    const field = screen.getByRole('textbox', { name: '邮箱' });
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(document.getElementById(field.getAttribute('aria-describedby')!)?.textContent).toBe('邮箱格式不正确');
    expect(field.closest('.ui-input')?.className).toContain('ui-input--lg ui-input--invalid');
  });

  it('without an error is not marked invalid', () => {
    render(<Input label="昵称" />);
    const field = screen.getByRole('textbox', { name: '昵称' });
    expect(field.getAttribute('aria-invalid')).toBeNull();
    expect(field.getAttribute('aria-describedby')).toBeNull();
  });
});

describe('Checkbox', () => {
  it('is a labelled checkbox that ticks on click', async () => {
    const onChange = vi.fn();
    render(<Checkbox label="记住我" onChange={onChange} />);
    const box = screen.getByRole('checkbox', { name: '记住我' }) as HTMLInputElement;
    await userEvent.click(screen.getByText('记住我'));
    expect(box.checked).toBe(true);
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});
