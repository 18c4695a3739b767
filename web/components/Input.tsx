import { useId, type ComponentProps, type ReactNode } from 'react';
import { cn } from '../lib/cn';
import './Input.css';

export interface InputProps extends Omit<ComponentProps<'input'>, 'size'> {
  label?: string;
  leadingIcon?: ReactNode;
  trailingIcon?: ReactNode;
  /** Shown below the field in red; also turns the border red. */
  error?: string;
  size?: 'sm' | 'md' | 'lg';
}

export function Input({ label, leadingIcon, trailingIcon, error, size = 'md', id, className, ...rest }: InputProps) {
  const generatedId = useId();
  const inputId = id ?? generatedId;
  const errorId = `${inputId}-error`;
  return (
    <div className={cn('ui-input', `ui-input--${size}`, { 'ui-input--invalid': Boolean(error) }, className)}>
      {label && (
        <label className="ui-input__label" htmlFor={inputId}>
          {label}
        </label>
      )}
      <div className="ui-input__field">
        {leadingIcon && <span className="ui-input__icon ui-input__icon--leading">{leadingIcon}</span>}
        <input
          id={inputId}
          className={cn('ui-input__control', {
            'ui-input__control--leading': Boolean(leadingIcon),
            'ui-input__control--trailing': Boolean(trailingIcon),
          })}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? errorId : undefined}
          {...rest}
        />
        {trailingIcon && <span className="ui-input__icon ui-input__icon--trailing">{trailingIcon}</span>}
      </div>
      {error && (
        <p id={errorId} className="ui-input__error">
          {error}
        </p>
      )}
    </div>
  );
}
