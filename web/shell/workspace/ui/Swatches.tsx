import type { AccentName } from '../../state/types';
import { useT } from '../../i18n';
import { ACCENTS, ACCENT_COLORS } from '../catalog';

/** The eight accent colours as a radio group; arrow keys move the choice. */
export function Swatches({
  value,
  onChange,
  label,
  testId,
}: {
  value: AccentName;
  onChange: (accent: AccentName) => void;
  label: string;
  testId?: string;
}) {
  const t = useT();
  return (
    <div
      className="ws-swatches"
      role="radiogroup"
      aria-label={label}
      data-testid={testId}
      onKeyDown={(e) => {
        const rtl = document.documentElement.dir === 'rtl';
        const step =
          e.key === 'ArrowDown' ? 1 : e.key === 'ArrowUp' ? -1 : e.key === 'ArrowRight' ? (rtl ? -1 : 1) : e.key === 'ArrowLeft' ? (rtl ? 1 : -1) : 0;
        if (!step) return;
        e.preventDefault();
        const next = ACCENTS[(ACCENTS.indexOf(value) + step + ACCENTS.length) % ACCENTS.length];
        onChange(next);
        (e.currentTarget.querySelector(`[data-accent="${next}"]`) as HTMLElement | null)?.focus();
      }}
    >
      {ACCENTS.map((accent) => (
        <button
          key={accent}
          type="button"
          role="radio"
          aria-checked={value === accent}
          aria-label={t(`accent.${accent}`)}
          title={t(`accent.${accent}`)}
          tabIndex={value === accent ? 0 : -1}
          data-accent={accent}
          className="ws-swatch"
          style={{ background: ACCENT_COLORS[accent] }}
          onClick={() => onChange(accent)}
        />
      ))}
    </div>
  );
}
