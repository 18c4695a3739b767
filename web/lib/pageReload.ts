/** Reloads this window's document, which restarts its application shell. */
export function reloadDocument(): void {
  window.location.reload();
}
