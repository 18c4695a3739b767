import { IMPORTANCE, IMPORTANCE_VALUES } from '../model/enums';
import type { Importance } from '../../lib/tasks/types';

export function ImportanceButtons({ value, onChange }: { value: Importance; onChange(value: Importance): void }) {
  return (
    <div className="task-editor__importance" role="group" aria-label="重要度">
      {IMPORTANCE_VALUES.map((importance) => {
        const { long, color } = IMPORTANCE[importance];
        const chosen = importance === value;
        return (
          <button
            key={importance}
            type="button"
            aria-pressed={chosen}
            style={{ borderColor: color, background: chosen ? color : 'transparent', color: chosen ? '#fff' : color }}
            onClick={() => onChange(importance)}
          >
            {long}
          </button>
        );
      })}
    </div>
  );
}
