import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';

// Cleared on both sides: work a test leaves running may still write after it ended.
beforeEach(() => localStorage.clear());

afterEach(() => {
  cleanup();
  localStorage.clear();
});
