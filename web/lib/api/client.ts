import { serviceBaseUrl } from '../config';
import { nativeShell } from '../native';
import { createStorage, type AsyncStorage } from '../storage';
import { dispatchWindowEvent, WINDOW_EVENTS } from '../windowEvents';
import { ApiClient } from './ApiClient';
import { reportReachability } from './reachability';
import { SecretTokenStorage } from './tokenStorage';

// Inside the desktop shell tokens are secrets for the credential store; a plain browser
// (the browser tests) keeps the prefixed local storage.
function tokenStorage(): AsyncStorage {
  const shell = nativeShell();
  return shell ? new SecretTokenStorage(shell) : createStorage('web');
}

/** This window's client of the service API. */
export const api = new ApiClient({
  baseURL: serviceBaseUrl(),
  storage: tokenStorage(),
  onAuthError: () => dispatchWindowEvent(WINDOW_EVENTS.authError),
  onReachability: reportReachability,
});
