import { create } from 'zustand';

// Whether this window's last request reached the service. The browser's online flag only
// knows about the network; a stopped or unreachable service shows here.

interface ReachabilityState {
  serviceReachable: boolean;
  report(reachable: boolean): void;
}

export const useReachability = create<ReachabilityState>()((set, get) => ({
  serviceReachable: true,
  report: (reachable) => {
    if (get().serviceReachable !== reachable) set({ serviceReachable: reachable });
  },
}));

export const reportReachability = (reachable: boolean) => useReachability.getState().report(reachable);

export const PROBE_MIN_MS = 1000;
export const PROBE_MAX_MS = 60000;

/**
 * The wait before the `attempt`-th probe (0 first) of a service that does not answer: doubling
 * from 1 s to 60 s, each spread by ±20 % so that many clients do not return in step.
 */
export function probeDelay(attempt: number, random: () => number = Math.random): number {
  const base = Math.min(PROBE_MAX_MS, PROBE_MIN_MS * 2 ** Math.max(0, attempt));
  const spread = base * (0.8 + 0.4 * random());
  return Math.round(Math.min(PROBE_MAX_MS, Math.max(PROBE_MIN_MS, spread)));
}
