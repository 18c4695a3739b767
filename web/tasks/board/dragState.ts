// Which task is being dragged: while dragging, the browser hides the dragged data from every
// handler but the drop, and a column must know during the drag whether the item is its own.
let draggedTaskId: string | null = null;

export const setDraggedTask = (taskId: string | null) => {
  draggedTaskId = taskId;
};
export const draggedTask = () => draggedTaskId;
