/** A service answer that was not a success: the envelope's message, code and the HTTP status. */
export class ApiError extends Error {
  readonly name = 'ApiError';

  constructor(
    message: string,
    readonly code: number | undefined,
    readonly status: number,
  ) {
    super(message);
  }
}

/** The service could not be reached: the request may or may not have arrived, and no answer came. */
export class NetworkError extends Error {
  readonly name = 'NetworkError';
}

/** Whether a thrown value means the service could not be reached (as opposed to an answer saying no). */
export const isNetworkError = (error: unknown): error is NetworkError => error instanceof NetworkError;

/** The message of a thrown value when it is an error object, else "". */
export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : '';
}

/** Whether the thrown value is an error whose message contains one of `needles`. */
export function messageContains(error: unknown, needles: readonly string[]): boolean {
  const message = errorMessage(error);
  return needles.some((needle) => message.includes(needle));
}

function detailOf(error: unknown): string {
  if (error instanceof Error) {
    let detail = error.message || error.name || 'Unknown error';
    try {
      const raw = JSON.stringify(error, Object.getOwnPropertyNames(error));
      if (raw !== '{}' && raw !== '{"message":""}') detail += ` | raw=${raw}`;
    } catch (stringifyError) {
      console.error('[ApiClient] formatFetchError JSON stringify failed:', stringifyError);
    }
    return detail;
  }
  if (typeof error === 'string') return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

/** The network error for a request to `url` that could not be completed. */
export function formatFetchError(error: unknown, url: string): NetworkError {
  return new NetworkError(`Network error: ${detailOf(error)} (${url})`);
}
