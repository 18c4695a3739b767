// The WeChat sign-in this window started, kept in memory only: a deep link is accepted
// only by the window that opened the authorisation page, and only for its `state`.

let pendingState: string | null = null;

/** Records a start; a new start replaces the previous one. */
export function beginWechatSignIn(state: string): void {
  pendingState = state;
}

/** The pending record's `state` (empty when the URL carried none), or null when none is pending. */
export function pendingWechatState(): string | null {
  return pendingState;
}

export function endWechatSignIn(): void {
  pendingState = null;
}
