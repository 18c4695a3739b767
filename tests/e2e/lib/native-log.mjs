// The shell's debug log: "[<epoch seconds>] [LEVEL] message" per line.
import { readFile } from 'node:fs/promises';

const LINE = /^\[(\d+)\] \[([^\]]*)\] (.*)$/;

export async function readLogText(file) {
  try {
    return await readFile(file, 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return '';
    throw error;
  }
}

// Lines that do not match the format are kept with `malformed` set, so tests can reject them.
export function parseLog(text) {
  return text
    .split('\n')
    .filter((raw) => raw !== '')
    .map((raw) => {
      const match = raw.match(LINE);
      return match ? { raw, seconds: Number(match[1]), level: match[2], message: match[3] } : { raw, malformed: true };
    });
}

// A matcher is an exact message or a RegExp against the message.
export const matches = (line, matcher) =>
  !line.malformed && (matcher instanceof RegExp ? matcher.test(line.message) : line.message === matcher);
