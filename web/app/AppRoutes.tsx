import { Route, Routes } from 'react-router-dom';
import { AdminPage } from '../admin/AdminPage';
import { NotFoundPage } from '../components/NotFoundPage';
import { PomodoroPage } from '../pomodoro/PomodoroPage';
import { Layout } from '../tasks/Layout';
import { StickyNotePage } from '../tasks/StickyNotePage';
import { TaskModalPage } from '../tasks/TaskModalPage';
import { TrashPage } from '../tasks/trash/TrashPage';
import { StickyErrorBoundary } from './ErrorBoundary';
import { BoardRoute, CalendarRoute, SettingsRoute } from './featurePages';
import { NotificationCenter } from './notifications/NotificationCenter';

// Hash routes: the shell serves one document and each window names its page after "#".
export function AppRoutes() {
  return (
    <Routes>
      <Route element={<Layout bell={<NotificationCenter />} />}>
        <Route path="/" element={<BoardRoute />} />
        <Route path="/calendar" element={<CalendarRoute />} />
        <Route path="/pomodoro" element={<PomodoroPage />} />
        <Route path="/settings" element={<SettingsRoute />} />
        <Route path="/trash" element={<TrashPage />} />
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
      <Route path="/task-modal" element={<TaskModalPage />} />
      <Route path="/admin/*" element={<AdminPage />} />
    </Routes>
  );
}
