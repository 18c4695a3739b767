import { create } from 'zustand';

export type ToastType = 'success' | 'error' | 'warning' | 'info';

export interface Toast {
  id: string;
  type: ToastType;
  message: string;
  duration: number;
}

export const TOAST_TYPES: readonly ToastType[] = ['success', 'error', 'warning', 'info'];
export const MAX_TOASTS = 5;

interface ToastState {
  toasts: Toast[];
  addToast(type: ToastType, message: string, duration: number): void;
  removeToast(id: string): void;
  clearToasts(): void;
}

let counter = 0;

export const useToastStore = create<ToastState>()((set) => ({
  toasts: [],
  addToast: (type, message, duration) => {
    counter += 1;
    const toast = { id: `toast-${counter}-${Date.now()}`, type, message, duration };
    set(({ toasts }) => ({ toasts: [...toasts, toast].slice(-MAX_TOASTS) }));
  },
  removeToast: (id) => set(({ toasts }) => ({ toasts: toasts.filter((toast) => toast.id !== id) })),
  clearToasts: () => set({ toasts: [] }),
}));

const show = (type: ToastType, fallbackDuration: number) => (message: string, duration = fallbackDuration) =>
  useToastStore.getState().addToast(type, message, duration);

/** The toast service every page uses. */
export const toast = {
  success: show('success', 3000),
  error: show('error', 5000),
  warning: show('warning', 4000),
  info: show('info', 3000),
};
