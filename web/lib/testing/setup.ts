import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { forgetDeviceId } from '../account/deviceId';
import { forgetDeviceName } from '../api/deviceName';
import { resetClientState } from '../clientState/clientState';

// Cleared on both sides: work a test leaves running may still write after it ended.
beforeEach(() => {
  localStorage.clear();
  resetClientState();
  forgetDeviceId();
  forgetDeviceName();
});

afterEach(() => {
  cleanup();
  localStorage.clear();
});
