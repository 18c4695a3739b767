// Bounded polling: every wait in the suite ends with a message that says what never happened.
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// `what` may be a function, to describe what had been seen by the time the wait gave up.
export async function waitFor(probe, { what, timeout = 15_000, interval = 100 }) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() >= deadline) {
      const cause = lastError ? ` (last error: ${lastError.message ?? lastError})` : '';
      const subject = typeof what === 'function' ? what() : what;
      throw new Error(`timed out after ${timeout} ms waiting for ${subject}${cause}`);
    }
    await sleep(interval);
  }
}

// Synthetic input on a loaded machine is now and then lost: does `act`, then `check` (which
// throws when the effect did not come), up to `attempts` times; `onRetry(error, attempt)` runs
// between tries. The last failure is thrown.
export async function retrying(act, check, { attempts = 3, onRetry } = {}) {
  for (let attempt = 1; ; attempt += 1) {
    await act();
    try {
      return await check();
    } catch (error) {
      if (attempt === attempts) throw error;
      await onRetry?.(error, attempt);
    }
  }
}

// Rejects with `what` in the message when `promise` does not settle in time.
export async function withTimeout(promise, { what, timeout = 15_000 }) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${timeout} ms: ${what}`)), timeout);
  });
  try {
    return await Promise.race([promise, expired]);
  } finally {
    clearTimeout(timer);
  }
}
