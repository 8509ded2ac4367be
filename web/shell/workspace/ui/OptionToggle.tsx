/** A labelled option of a tool dialog: a checkbox with its label and, below it, what it does. */
export function OptionToggle({ checked, onChange, label, description, disabled, testId }: {
  checked: boolean;
  onChange: (value: boolean) => void;
  label: string;
  description?: string;
  disabled?: boolean;
  testId: string;
}) {
  return (
    <label className="ws-toggle" data-testid={testId}>
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <span className="ws-toggle-text">
        <span>{label}</span>
        {description && <span className="ws-toggle-hint">{description}</span>}
      </span>
    </label>
  );
}
