// Small expressions over the app's bridges, evaluated in a page, shared by the test files.

export const js = (value) => JSON.stringify(value);

export const invoke = (command, args) =>
  args === undefined
    ? `__CORVANE_NATIVE__.invoke(${js(command)})`
    : `__CORVANE_NATIVE__.invoke(${js(command)}, ${js(args)})`;

export const platform = (operation, args) =>
  args === undefined
    ? `__CORVANE_NATIVE__.platform(${js(operation)})`
    : `__CORVANE_NATIVE__.platform(${js(operation)}, ${js(args)})`;

export const electron = (member, ...args) =>
  `window.electronAPI.${member}(${args.map((a) => (a === undefined ? 'undefined' : js(a))).join(', ')})`;

// What the shell keeps for every window: records (device id, user, pins) and the offline queue.
export const readClientState = (page) => page.evaluate(`__CORVANE_NATIVE__.invoke('state_load', {})`);

/** An expression (a promise) for the signed-in user the shell keeps (null when none). */
export const STORED_USER = `(async () => (await __CORVANE_NATIVE__.invoke('state_load', {})).records['auth.user'] ?? null)()`;

const REQUESTS = {
  createTask: () => 'POST /tasks',
  updateTask: (op) => `PATCH /tasks/${op.taskId}`,
  deleteTask: (op) => `DELETE /tasks/${op.taskId}`,
  restoreTask: (op) => `POST /tasks/${op.taskId}/restore`,
  purgeTask: (op) => `DELETE /tasks/${op.taskId}/permanent`,
  createReminder: (op) => `POST /tasks/${op.taskId}/reminders`,
  deleteReminder: (op) => `DELETE /tasks/${op.taskId}/reminders/${op.reminderId}`,
  createList: () => 'POST /task-lists',
  deleteList: (op) => `DELETE /task-lists/${op.listId}`,
};

/** The pins and the queued changes (as the requests they stand for), as the shell keeps them. */
export async function readDesktopStore(page) {
  const { records, queue } = await readClientState(page);
  const stickyNotes = Object.fromEntries(
    Object.entries(records)
      .filter(([key]) => key.startsWith('sticky:'))
      .map(([key, value]) => [key.slice('sticky:'.length), value]),
  );
  const pendingOperations = queue.map((entry) => {
    const [method, path] = (REQUESTS[entry.operation?.kind]?.(entry.operation) ?? `? ${entry.operation?.kind}`).split(' ');
    return { id: entry.id, method, path, operation: entry.operation, retryCount: entry.retryCount };
  });
  return { state: { stickyNotes, pendingOperations } };
}

export const textOf = (testId) => `document.querySelector('[data-testid=${js(testId)}]')?.textContent ?? null`;

// Position and size of the calling window as the shell reports them, in logical pixels.
export async function windowGeometry(page) {
  const [position, size] = await Promise.all([
    page.evaluate(platform('window.outerPosition')),
    page.evaluate(platform('window.innerSize')),
  ]);
  return { x: position.x, y: position.y, width: size.width, height: size.height };
}
