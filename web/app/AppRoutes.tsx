import { createHashRouter, Navigate, RouterProvider } from 'react-router-dom';
import { PlaceholderPage } from '../components/PlaceholderPage';
import { BoardPage } from '../tasks/BoardPage';
import { Layout } from '../tasks/Layout';
import { StickyNotePage } from '../tasks/StickyNotePage';
import { TaskModalPage } from '../tasks/TaskModalPage';

// Hash routes: the shell serves one document and each window names its page after "#".
const router = createHashRouter([
  {
    element: <Layout />,
    children: [
      { path: '/', element: <BoardPage /> },
      { path: '/calendar', element: <PlaceholderPage title="日历" /> },
      { path: '/pomodoro', element: <PlaceholderPage title="番茄钟" /> },
      { path: '/trash', element: <PlaceholderPage title="回收站" /> },
      { path: '/settings', element: <PlaceholderPage title="设置" /> },
    ],
  },
  { path: '/sticky', element: <StickyNotePage /> },
  { path: '/task-modal', element: <TaskModalPage /> },
  { path: '/admin/*', element: <PlaceholderPage title="运营后台" /> },
  { path: '/auth/callback', element: <div className="auth-callback" /> },
  { path: '*', element: <Navigate to="/" replace /> },
]);

export function AppRoutes() {
  return <RouterProvider router={router} />;
}
