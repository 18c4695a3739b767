import { Suspense, type ReactNode } from 'react';
import { Route, Routes } from 'react-router-dom';
import { NotFoundPage } from '../components/NotFoundPage';
import { Layout } from './Layout';
import { StickyNotePage } from '../tasks/StickyNotePage';
import { StickyErrorBoundary } from './ErrorBoundary';
import { BoardRoute } from './featurePages';
import { lazyNamed } from './lazyNamed';
import { NotificationCenter } from './notifications/NotificationCenter';

// Every window evaluates this bundle's main chunk, each note window too: pages other than the
// board and the note load their own chunk when first shown.
const CalendarRoute = lazyNamed(() => import('./CalendarRoute'), 'CalendarRoute');
const SettingsRoute = lazyNamed(() => import('./SettingsRoute'), 'SettingsRoute');
const PomodoroPage = lazyNamed(() => import('../pomodoro/PomodoroPage'), 'PomodoroPage');
const TrashPage = lazyNamed(() => import('../tasks/trash/TrashPage'), 'TrashPage');
const AdminPage = lazyNamed(() => import('../admin/AdminPage'), 'AdminPage');
// The editor brings the date parser and its lunar calendar, which a note never needs.
const TaskModalPage = lazyNamed(() => import('../tasks/TaskModalPage'), 'TaskModalPage');

/** Shown while a page's chunk loads; a failed load reaches the ErrorBoundary around the frame. */
function PageLoading() {
  return (
    <div className="app-page-loading" role="status" aria-label="加载中">
      <span className="app-page-loading__spinner" />
    </div>
  );
}

const lazyPage = (page: ReactNode) => <Suspense fallback={<PageLoading />}>{page}</Suspense>;

// Hash routes: the shell serves one document and each window names its page after "#".
export function AppRoutes() {
  return (
    <Routes>
      <Route element={<Layout bell={<NotificationCenter />} />}>
        <Route path="/" element={<BoardRoute />} />
        <Route path="/calendar" element={lazyPage(<CalendarRoute />)} />
        <Route path="/pomodoro" element={lazyPage(<PomodoroPage />)} />
        <Route path="/settings" element={lazyPage(<SettingsRoute />)} />
        <Route path="/trash" element={lazyPage(<TrashPage />)} />
        <Route path="*" element={<NotFoundPage />} />
      </Route>
      <Route
        path="/sticky"
        element={
          <StickyErrorBoundary>
            <StickyNotePage />
          </StickyErrorBoundary>
        }
      />
      <Route path="/task-modal" element={lazyPage(<TaskModalPage />)} />
      <Route path="/admin/*" element={lazyPage(<AdminPage />)} />
    </Routes>
  );
}
