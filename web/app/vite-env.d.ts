/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** The service base URL the build was made for; the shell's run-time value wins. */
  readonly VITE_CORVANE_SERVICE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
