/** A new password typed twice: the confirmation is marked invalid while it differs. */
export function PasswordPair({
  value,
  confirm,
  onValue,
  onConfirm,
  placeholder,
  confirmPlaceholder,
  testId,
  confirmTestId = `${testId}-confirm`,
}: {
  value: string;
  confirm: string;
  onValue: (v: string) => void;
  onConfirm: (v: string) => void;
  placeholder: string;
  confirmPlaceholder: string;
  testId: string;
  confirmTestId?: string;
}) {
  const mismatch = confirm !== '' && confirm !== value;
  return (
    <div className="pt-pair">
      <input type="password" className="ws-input" autoComplete="new-password" data-testid={testId} aria-label={placeholder} placeholder={placeholder} value={value} onChange={(e) => onValue(e.target.value)} />
      <input
        type="password"
        className="ws-input pt-input"
        autoComplete="new-password"
        data-testid={confirmTestId}
        aria-label={confirmPlaceholder}
        aria-invalid={mismatch}
        placeholder={confirmPlaceholder}
        value={confirm}
        onChange={(e) => onConfirm(e.target.value)}
      />
    </div>
  );
}
