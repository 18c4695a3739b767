import { useThemeStore, type Theme } from '../lib/theme';
import { cn } from '../lib/cn';

const CHOICES: { theme: Theme; label: string }[] = [
  { theme: 'light', label: '浅色' },
  { theme: 'dark', label: '深色' },
];

/** "外观": the light and the dark theme. */
export function AppearanceSection() {
  const theme = useThemeStore((s) => s.theme);
  return (
    <section className="settings-card" aria-labelledby="settings-appearance">
      <h2 id="settings-appearance" className="settings-card__title">
        外观
      </h2>
      <div className="settings-row">
        <div>
          <p className="settings-row__label">主题</p>
          <p className="settings-hint">选择你喜欢的界面主题</p>
        </div>
        <div className="settings-theme">
          {CHOICES.map((choice) => (
            <button
              key={choice.theme}
              type="button"
              title={choice.label}
              aria-label={choice.label}
              aria-pressed={theme === choice.theme}
              className={cn('settings-theme__button', `settings-theme__button--${choice.theme}`, {
                'settings-theme__button--active': theme === choice.theme,
              })}
              onClick={() => {
                if (theme !== choice.theme) useThemeStore.getState().toggleTheme();
              }}
            />
          ))}
        </div>
      </div>
    </section>
  );
}
