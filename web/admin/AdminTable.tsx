import type { ReactNode } from 'react';

export interface AdminTableProps {
  columns: readonly string[];
  loading: boolean;
  /** Shown in place of the rows when there are none. */
  emptyText: string;
  rowCount: number;
  /** The rows, one <tr> each. */
  children: ReactNode;
}

/** An admin list: its column heads, then one line while loading or when empty, else the rows. */
export function AdminTable({ columns, loading, emptyText, rowCount, children }: AdminTableProps) {
  const state = loading ? '加载中...' : rowCount === 0 ? emptyText : null;
  return (
    <div className="admin-card admin-table-wrap">
      <table className="admin-table">
        <thead>
          <tr>
            {columns.map((column) => (
              <th key={column}>{column}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {state === null ? (
            children
          ) : (
            <tr>
              <td colSpan={columns.length} className="admin-table__state">
                {state}
              </td>
            </tr>
          )}
        </tbody>
      </table>
    </div>
  );
}
