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
