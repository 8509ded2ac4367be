/** A row of mutually exclusive choices (a radio group drawn as joined buttons). */
export function Segmented<V extends string>({
  value,
  options,
  onChange,
  label,
  testId,
  className,
}: {
  value: V;
  options: readonly { value: V; label: string }[];
  onChange: (v: V) => void;
  label: string;
  testId?: string;
  className?: string;
}) {
  return (
    <div className={className ? `ws-segmented ${className}` : 'ws-segmented'} role="radiogroup" aria-label={label} data-testid={testId}>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={value === o.value}
          data-value={o.value}
          className="ws-segment"
          onClick={() => onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}
