import { create } from 'zustand';

// Whether this device's live event stream is in step with the service. While it is not, the
// pages that would otherwise hear of changes from it fall back to asking now and then.

interface LiveStatusState {
  live: boolean;
}

export const useLiveStatus = create<LiveStatusState>()(() => ({ live: false }));

export const isStreamLive = (): boolean => useLiveStatus.getState().live;

export function setStreamLive(live: boolean): void {
  if (useLiveStatus.getState().live !== live) useLiveStatus.setState({ live });
}
