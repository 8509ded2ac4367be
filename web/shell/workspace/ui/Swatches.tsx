/**
 * A row of colour swatches as a radio group: one tab stop, arrow keys move the choice (mirrored in
 * right-to-left), each swatch labelled for screen readers. Accents, text colours and redaction box
 * colours all use it.
 */
import { useT } from '../../i18n';
import type { AccentName } from '../../state/types';
import { ACCENTS, ACCENT_COLORS } from '../catalog';

export interface SwatchOption {
  /** What `onChange` receives. */
  value: string;
  /** The CSS colour shown. */
  color: string;
  label: string;
}

export function Swatches({
  options,
  value,
  onChange,
  label,
  labelledBy,
  testId,
  disabled,
  className,
}: {
  options: readonly SwatchOption[];
  value: string;
  onChange: (value: string) => void;
  /** The group's name, or the id of the element naming it. */
  label?: string;
  labelledBy?: string;
  testId?: string;
  disabled?: boolean;
  className?: string;
}) {
  const current = options.findIndex((o) => o.value.toUpperCase() === value.toUpperCase());
  return (
    <div
      className={`ws-swatches${className ? ` ${className}` : ''}`}
      role="radiogroup"
      aria-label={label}
      aria-labelledby={labelledBy}
      data-testid={testId}
      onKeyDown={(e) => {
        const rtl = document.documentElement.dir === 'rtl';
        const step =
          e.key === 'ArrowDown' ? 1 : e.key === 'ArrowUp' ? -1 : e.key === 'ArrowRight' ? (rtl ? -1 : 1) : e.key === 'ArrowLeft' ? (rtl ? 1 : -1) : 0;
        if (!step || disabled) return;
        e.preventDefault();
        const next = (Math.max(0, current) + step + options.length) % options.length;
        onChange(options[next].value);
        (e.currentTarget.children[next] as HTMLElement | undefined)?.focus();
      }}
    >
      {options.map((option, i) => (
        <button
          key={option.value}
          type="button"
          role="radio"
          aria-checked={i === current}
          aria-label={option.label}
          title={option.label}
          tabIndex={i === (current < 0 ? 0 : current) ? 0 : -1}
          data-value={option.value}
          data-color={option.color}
          className="ws-swatch"
          disabled={disabled}
          style={{ background: option.color }}
          onClick={() => onChange(option.value)}
        />
      ))}
    </div>
  );
}

/** The eight accent colours. */
export function AccentSwatches({ value, onChange, label, testId }: { value: AccentName; onChange: (accent: AccentName) => void; label: string; testId?: string }) {
  const t = useT();
  const options = ACCENTS.map((accent) => ({ value: accent, color: ACCENT_COLORS[accent], label: t(`accent.${accent}`) }));
  return <Swatches options={options} value={value} onChange={(v) => onChange(v as AccentName)} label={label} testId={testId} />;
}
