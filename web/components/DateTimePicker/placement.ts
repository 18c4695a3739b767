export const PANEL_WIDTH = 280;
export const PANEL_HEIGHT = 340;
const EDGE_MARGIN = 12;
const FIELD_GAP = 6;

export interface FieldRect {
  top: number;
  bottom: number;
  left: number;
}

/** Screen position of the calendar: below the field, or above it when there is no room below. */
export function calendarPosition(field: FieldRect, windowWidth: number, windowHeight: number) {
  let top = field.bottom + FIELD_GAP;
  if (top + PANEL_HEIGHT > windowHeight - EDGE_MARGIN) {
    top = field.top - PANEL_HEIGHT - FIELD_GAP;
    if (top < EDGE_MARGIN) top = Math.max(EDGE_MARGIN, windowHeight - PANEL_HEIGHT - EDGE_MARGIN);
  }
  let left = field.left;
  if (left + PANEL_WIDTH > windowWidth - EDGE_MARGIN) left = windowWidth - PANEL_WIDTH - EDGE_MARGIN;
  if (left < EDGE_MARGIN) left = EDGE_MARGIN;
  return { top, left };
}
