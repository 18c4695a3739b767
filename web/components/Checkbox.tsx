import type { ComponentProps, ReactNode } from 'react';
import { cn } from '../lib/cn';
import './Checkbox.css';

export interface CheckboxProps extends Omit<ComponentProps<'input'>, 'type'> {
  label?: ReactNode;
}

export function Checkbox({ label, className, ...rest }: CheckboxProps) {
  return (
    <label className={cn('ui-checkbox', className)}>
      <input type="checkbox" className="ui-checkbox__input" {...rest} />
      <span className="ui-checkbox__box" aria-hidden="true">
        <svg viewBox="0 0 16 16" width="14" height="14">
          <path d="M3.5 8.5l3 3 6-7" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      </span>
      {label !== undefined && <span className="ui-checkbox__label">{label}</span>}
    </label>
  );
}
