import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { ErrorBoundary, StickyErrorBoundary } from './ErrorBoundary';

vi.mock('../lib/pageReload', () => ({ reloadDocument: vi.fn() }));

let broken = true;
function Page() {
  if (broken) throw new Error('页面坏了');
  return <p>页面正常</p>;
}

describe('error boundaries', () => {
  it('shows what happened, logs it, and renders the content again on "重置状态"', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    broken = true;
    render(
      <ErrorBoundary>
        <Page />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('heading', { name: '出错了' })).toBeTruthy();
    expect(screen.getByText('应用遇到了意外错误，请尝试刷新页面或重置状态。')).toBeTruthy();
    expect(screen.getByText('页面坏了')).toBeTruthy();
    const messages = log.mock.calls.map((call) => call[0]);
    expect(messages).toEqual(expect.arrayContaining(['[ErrorBoundary] Caught error:', '[ErrorBoundary] Component stack:', '[trackError]']));
    broken = false;
    await userEvent.click(screen.getByRole('button', { name: '重置状态' }));
    expect(screen.getByText('页面正常')).toBeTruthy();
  });

  it.each([
    ['the frame boundary', ErrorBoundary, '刷新页面'],
    ['the sticky boundary', StickyErrorBoundary, '刷新'],
  ])('%s reloads the document', async (_name, Boundary, button) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { reloadDocument } = await import('../lib/pageReload');
    broken = true;
    render(
      <Boundary>
        <Page />
      </Boundary>,
    );
    await userEvent.click(screen.getByRole('button', { name: button }));
    expect(reloadDocument).toHaveBeenCalled();
  });

  it('the sticky boundary shows the note-coloured retry panel', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    broken = true;
    render(
      <StickyErrorBoundary>
        <Page />
      </StickyErrorBoundary>,
    );
    expect(screen.getByText('便签加载失败，点击重试')).toBeTruthy();
  });
});
