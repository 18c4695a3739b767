import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { useDialogFocus } from './useDialogFocus';

function Dialog({ name, onClose, children }: { name: string; onClose(): void; children?: React.ReactNode }) {
  const ref = useDialogFocus({ onEscape: onClose });
  return (
    <div ref={ref} role="dialog" aria-modal="true" aria-label={name}>
      {children}
    </div>
  );
}

/** A page with an opener behind the dialog, and an optional second dialog stacked on the first. */
function Page({ onInnerClose = vi.fn() }: { onInnerClose?: () => void }) {
  const [outer, setOuter] = useState(false);
  const [inner, setInner] = useState(false);
  const [extra, setExtra] = useState(false);
  return (
    <>
      <button onClick={() => setOuter(true)}>打开</button>
      <button>页面背后</button>
      {outer && (
        <Dialog name="外层" onClose={() => setOuter(false)}>
          <input aria-label="名称" />
          <button disabled>不可用</button>
          {extra && <button>新出现</button>}
          <button onClick={() => setExtra(true)}>展开</button>
          <button onClick={() => setInner(true)}>再问一次</button>
        </Dialog>
      )}
      {inner && (
        <Dialog
          name="内层"
          onClose={() => {
            onInnerClose();
            setInner(false);
          }}
        >
          <button>好</button>
        </Dialog>
      )}
    </>
  );
}

async function openOuter() {
  const user = userEvent.setup();
  render(<Page />);
  const opener = screen.getByRole('button', { name: '打开' });
  await user.click(opener);
  const name = screen.getByRole('textbox', { name: '名称' });
  await waitFor(() => expect(document.activeElement).toBe(name));
  return { user, opener, name };
}

const focusedName = () => (document.activeElement as HTMLElement | null)?.getAttribute('aria-label') ?? document.activeElement?.textContent;

describe('useDialogFocus', () => {
  it('cycles Tab and Shift+Tab inside, skipping disabled controls and following new ones', async () => {
    const { user } = await openOuter();
    const walk: Array<string | null | undefined> = [];
    for (let i = 0; i < 3; i++) {
      await user.tab();
      walk.push(focusedName());
    }
    await user.tab({ shift: true });
    walk.push(focusedName());
    expect(walk).toEqual(['展开', '再问一次', '名称', '再问一次']);

    await user.click(screen.getByRole('button', { name: '展开' }));
    await user.tab({ shift: true });
    expect(focusedName()).toBe('新出现');
    await user.tab();
    await user.tab();
    await user.tab();
    expect(focusedName()).toBe('名称');
  });

  it('closes on Escape and gives focus back to the opener', async () => {
    const { user, opener } = await openOuter();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('gives Escape to the topmost dialog only, then focus back into the one beneath', async () => {
    const onInnerClose = vi.fn();
    const user = userEvent.setup();
    render(<Page onInnerClose={onInnerClose} />);
    await user.click(screen.getByRole('button', { name: '打开' }));
    const again = screen.getByRole('button', { name: '再问一次' });
    await user.click(again);
    await waitFor(() => expect(focusedName()).toBe('好'));
    // The inner dialog has one control: Tab stays on it instead of reaching the outer one.
    await user.tab();
    expect(focusedName()).toBe('好');

    await user.keyboard('{Escape}');
    expect(onInnerClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog', { name: '内层' })).toBeNull();
    expect(screen.getByRole('dialog', { name: '外层' })).toBeTruthy();
    expect(document.activeElement).toBe(again);

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('leaves an Escape that something inside already claimed', async () => {
    const { user, name } = await openOuter();
    name.addEventListener('keydown', (event) => event.key === 'Escape' && event.preventDefault());
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog', { name: '外层' })).toBeTruthy();
  });
});
