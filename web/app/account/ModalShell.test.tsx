import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useId, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ModalShell } from './ModalShell';

function Dialog({ title, onClose }: { title: string; onClose(): void }) {
  const titleId = useId();
  return (
    <ModalShell titleId={titleId} onClose={onClose}>
      <h2 id={titleId}>{title}</h2>
      <p>说明文字</p>
      <input aria-label={`${title}的输入`} />
      <button>{`${title}的按钮`}</button>
    </ModalShell>
  );
}

/** A page with two openers, each showing its own dialog, so that they can stack. */
function Page() {
  const [open, setOpen] = useState({ 甲: false, 乙: false });
  const show = (name: '甲' | '乙', value: boolean) => setOpen((current) => ({ ...current, [name]: value }));
  return (
    <>
      <button onClick={() => show('甲', true)}>打开甲</button>
      <button onClick={() => show('乙', true)}>打开乙</button>
      {open.甲 && <Dialog title="甲" onClose={() => show('甲', false)} />}
      {open.乙 && <Dialog title="乙" onClose={() => show('乙', false)} />}
    </>
  );
}

async function openFirst() {
  const user = userEvent.setup();
  render(<Page />);
  const opener = screen.getByRole('button', { name: '打开甲' });
  await user.click(opener);
  const input = screen.getByRole('textbox', { name: '甲的输入' });
  await waitFor(() => expect(document.activeElement).toBe(input));
  return { user, opener, input };
}

beforeEach(() => {
  document.body.style.overflow = 'auto';
});

afterEach(() => {
  document.body.style.overflow = '';
});

describe('ModalShell', () => {
  it('is a modal dialog labelled by its title, drawn outside the page', async () => {
    const { container } = render(<Dialog title="甲" onClose={() => {}} />);
    const dialog = screen.getByRole('dialog', { name: '甲' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(container.contains(dialog)).toBe(false);
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' })],
    ['a press on the backdrop', () => fireEvent.mouseDown(screen.getByRole('dialog').closest('.account-modal')!)],
  ])('closes on %s and gives focus back', async (_name, act) => {
    const { opener } = await openFirst();
    act();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it.each([
    ['a press inside the panel', () => fireEvent.mouseDown(screen.getByText('说明文字'))],
    ['Escape while an input method composes', () => fireEvent.keyDown(document, { key: 'Escape', isComposing: true })],
  ])('stays open on %s', async (_name, act) => {
    await openFirst();
    act();
    expect(screen.getByRole('dialog', { name: '甲' })).toBeTruthy();
  });

  it('keeps Tab and Shift+Tab cycling inside', async () => {
    const { user, input } = await openFirst();
    const button = screen.getByRole('button', { name: '甲的按钮' });
    await user.tab();
    expect(document.activeElement).toBe(button);
    await user.tab();
    expect(document.activeElement).toBe(input);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(button);
  });

  it('locks the page scrolling while open and restores what it was', async () => {
    const { user } = await openFirst();
    expect(document.body.style.overflow).toBe('hidden');
    await user.keyboard('{Escape}');
    expect(document.body.style.overflow).toBe('auto');
  });

  it('stacked, Escape closes only the top one, and scrolling returns after the last', async () => {
    await openFirst();
    fireEvent.click(screen.getByRole('button', { name: '打开乙' }));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: '乙' })).toBeNull();
    expect(screen.getByRole('dialog', { name: '甲' })).toBeTruthy();

    // Closed in the order they opened: the second still holds the lock.
    fireEvent.click(screen.getByRole('button', { name: '打开乙' }));
    fireEvent.mouseDown(screen.getByRole('dialog', { name: '甲' }).closest('.account-modal')!);
    expect(screen.queryByRole('dialog', { name: '甲' })).toBeNull();
    expect(document.body.style.overflow).toBe('hidden');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.body.style.overflow).toBe('auto');
  });
});
