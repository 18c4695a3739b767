import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { FocusTrap } from './FocusTrap';

describe('FocusTrap', () => {
  it('focuses the first focusable element and skips disabled and untabbable ones', async () => {
    const user = userEvent.setup();
    render(
      <FocusTrap>
        <button disabled>不可用</button>
        <input aria-label="标题" />
        <span tabIndex={-1}>跳过</span>
        <a href="#/x">链接</a>
      </FocusTrap>,
    );
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('textbox', { name: '标题' })));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('link', { name: '链接' }));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: '标题' }));
  });

  it('with nothing focusable, Tab stays where it is', async () => {
    const user = userEvent.setup();
    render(
      <>
        <button>外面</button>
        <FocusTrap initialFocus={false}>
          <p>只有文字</p>
        </FocusTrap>
      </>,
    );
    screen.getByRole('button', { name: '外面' }).focus();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '外面' }));
  });

  it('inactive, it neither moves nor traps focus', async () => {
    const user = userEvent.setup();
    render(
      <FocusTrap active={false}>
        <button>一</button>
        <button>二</button>
      </FocusTrap>,
    );
    await user.tab();
    await user.tab();
    await user.tab();
    expect(document.activeElement).toBe(document.body);
  });

  it('returns focus on deactivation only with restoreFocus', async () => {
    function Trap({ active, restore }: { active: boolean; restore: boolean }) {
      return (
        <>
          <button>开始</button>
          <FocusTrap active={active} restoreFocus={restore}>
            <button>里面</button>
          </FocusTrap>
        </>
      );
    }
    for (const restore of [true, false]) {
      const { rerender, unmount } = render(<Trap active={false} restore={restore} />);
      const start = screen.getByRole('button', { name: '开始' });
      start.focus();
      rerender(<Trap active restore={restore} />);
      await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: '里面' })));
      rerender(<Trap active={false} restore={restore} />);
      expect(document.activeElement === start).toBe(restore);
      unmount();
    }
  });
});
