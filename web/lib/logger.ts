// The small console logger of the desktop pages: only errors are worth the noise.
export const logger = {
  debug(..._args: unknown[]): void {},
  info(..._args: unknown[]): void {},
  error(message: string, ...details: unknown[]): void {
    console.error('[ERROR]', message, ...details);
  },
};
