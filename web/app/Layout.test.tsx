import { fireEvent, render, screen } from '@testing-library/react';
import { Link, MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, describe, expect, it } from 'vitest';
import { useAuthStore } from '../lib/account/authStore';
import { Layout } from './Layout';
import { isNavActive } from './navigation';

function renderAt(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="*" element={<Layout />} />
      </Routes>
    </MemoryRouter>,
  );
}

const current = () =>
  screen
    .getAllByRole('link')
    .filter((link) => link.getAttribute('aria-current') === 'page')
    .map((link) => link.getAttribute('aria-label'));

afterEach(() => useAuthStore.setState({ user: null }));

describe('navigation layout', () => {
  it.each([
    ['/', ['任务看板']],
    ['/trash', ['回收站']],
    ['/calendar', ['日历']],
    ['/settings/account', ['设置']],
    ['/unknown', []],
  ])('on %s marks %j as the current page', (path, expected) => {
    renderAt(path);
    expect(current()).toEqual(expected);
  });

  it('lists the entries in order with their labels, and the brand with its logo', () => {
    renderAt('/');
    expect(screen.getAllByRole('link').map((link) => [link.getAttribute('aria-label'), link.getAttribute('href')])).toEqual([
      ['任务看板', '/'],
      ['日历', '/calendar'],
      ['番茄钟', '/pomodoro'],
      ['回收站', '/trash'],
      ['设置', '/settings'],
    ]);
    expect(screen.getByRole('img', { name: 'Corvane' }).getAttribute('src')).toBe('/corvane_logo_m.png');
    expect(screen.getByRole('img', { name: 'Corvane' }).closest('[title]')?.getAttribute('title')).toBe('Zorvik Corvane');
  });

  it.each([
    ['ADMIN', true],
    ['USER', false],
    ['GUEST', false],
  ])('the administration entry for role %s: %s', (role, shown) => {
    useAuthStore.setState({ user: { id: 'u', role } });
    renderAt('/');
    expect(screen.queryByRole('link', { name: '运营后台' }) !== null).toBe(shown);
  });
});

describe('isNavActive', () => {
  it.each([
    ['/', '/', true],
    ['/', '/trash', false],
    ['/trash', '/trash', true],
    ['/admin', '/admin/users', true],
    ['/calendar', '/', false],
  ])('%s on %s: %s', (entry, pathname, active) => {
    expect(isNavActive(entry, pathname)).toBe(active);
  });
});

describe('page scroll', () => {
  function renderPages() {
    render(
      <MemoryRouter initialEntries={['/settings']}>
        <Routes>
          <Route element={<Layout />}>
            <Route path="/settings" element={<Link to="/settings?section=energy">精力</Link>} />
            <Route path="*" element={<p>page</p>} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
    return screen.getByRole('main');
  }

  it.each([
    ['another page opens at its top', '日历', 0],
    ['a change within the page keeps its place', '精力', 480],
  ])('%s', (_case, link, expected) => {
    const main = renderPages();
    main.scrollTop = 480;
    fireEvent.click(screen.getByRole('link', { name: link }));
    expect(main.scrollTop).toBe(expected);
  });
});
