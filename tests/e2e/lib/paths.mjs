import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const E2E_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const REPO_ROOT = path.resolve(E2E_DIR, '../..');
export const ARTIFACTS_DIR = path.join(E2E_DIR, 'artifacts');

// Overridable so that the suite can run against an installed or differently built binary.
export const CORVANE_BIN = process.env.CORVANE_BIN ?? path.join(REPO_ROOT, 'build/native/corvane');
export const SERVICE_BIN = process.env.CORVANE_SERVICE_BIN ?? path.join(REPO_ROOT, 'build/service/corvane-service');
