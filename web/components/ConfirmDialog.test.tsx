import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from './ConfirmDialog';

function Harness({ onConfirm = vi.fn(), variant }: { onConfirm?: () => void; variant?: string }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>删除任务</button>
      <ConfirmDialog
        open={open}
        title="确认删除？"
        message="删除后可在回收站找回"
        variant={variant}
        onConfirm={() => {
          onConfirm();
          setOpen(false);
        }}
        onCancel={() => setOpen(false)}
      />
    </>
  );
}

async function openDialog(props: Parameters<typeof Harness>[0] = {}) {
  const user = userEvent.setup();
  render(<Harness {...props} />);
  const opener = screen.getByRole('button', { name: '删除任务' });
  await user.click(opener);
  const confirm = screen.getByRole('button', { name: '确定' });
  await waitFor(() => expect(document.activeElement).toBe(confirm));
  return { user, opener, confirm };
}

describe('ConfirmDialog', () => {
  it('is a modal dialog labelled by its title, with the message and default button texts', async () => {
    await openDialog();
    const dialog = screen.getByRole('dialog', { name: '确认删除？' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(screen.getByText('删除后可在回收站找回')).toBeTruthy();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['删除任务', '取消', '确定']);
  });

  it.each([
    ['danger', 'ui-button--danger'],
    ['primary', 'ui-button--primary'],
  ])('draws the confirm button of variant %s', async (variant, className) => {
    const { confirm } = await openDialog({ variant });
    expect(confirm.className).toContain(className);
  });

  it('confirms with Enter right after opening, since focus is on the confirm button', async () => {
    const onConfirm = vi.fn();
    const { user } = await openDialog({ onConfirm });
    await user.keyboard('{Enter}');
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['Escape', async (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}')],
    ['a click on the overlay', async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole('dialog').parentElement!.parentElement!)],
    ['the cancel button', async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole('button', { name: '取消' }))],
  ])('cancels on %s', async (_name, act) => {
    const onConfirm = vi.fn();
    const { user } = await openDialog({ onConfirm });
    await act(user);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('a click inside the panel does not cancel', async () => {
    const { user } = await openDialog();
    await user.click(screen.getByText('删除后可在回收站找回'));
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('keeps Tab cycling between its two buttons and returns focus when closed', async () => {
    const { user, opener, confirm } = await openDialog();
    const cancel = screen.getByRole('button', { name: '取消' });
    const seen: Array<Element | null> = [];
    for (let i = 0; i < 3; i++) {
      await user.tab();
      seen.push(document.activeElement);
    }
    await user.tab({ shift: true });
    seen.push(document.activeElement);
    expect(seen).toEqual([cancel, confirm, cancel, confirm]);
    await user.keyboard('{Escape}');
    expect(document.activeElement).toBe(opener);
  });
});
