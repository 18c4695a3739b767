import { useEffect } from 'react';
import { useToastStore, type Toast, type ToastType } from '../lib/toast';
import './Toaster.css';

const ICONS: Record<ToastType, string> = { success: '✓', error: '✕', warning: '!', info: 'i' };

function ToastItem({ toast }: { toast: Toast }) {
  const removeToast = useToastStore((s) => s.removeToast);
  useEffect(() => {
    const timer = window.setTimeout(() => removeToast(toast.id), toast.duration);
    return () => window.clearTimeout(timer);
  }, [toast.id, toast.duration, removeToast]);
  return (
    <div className={`toast toast--${toast.type}`} role="alert">
      <span className="toast__icon" aria-hidden="true">
        {ICONS[toast.type]}
      </span>
      <span className="toast__message">{toast.message}</span>
      <button type="button" className="toast__close" aria-label="关闭" onClick={() => removeToast(toast.id)}>
        ×
      </button>
    </div>
  );
}

/** The visible toasts at the top right, newest last. */
export function Toaster() {
  const toasts = useToastStore((s) => s.toasts);
  return (
    <div className="toaster">
      {toasts.map((toast) => (
        <ToastItem key={toast.id} toast={toast} />
      ))}
    </div>
  );
}
