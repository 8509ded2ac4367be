/** A modal dialog frame: focus moves in, Tab stays inside, Escape cancels, focus returns on close. */
import { useEffect, useRef, type ReactNode } from 'react';
import { runCommand } from '../commands';

export function Dialog({
  title,
  onCancel,
  children,
  footer,
  testId,
  className,
}: {
  title: string;
  onCancel: () => void;
  children: ReactNode;
  footer?: ReactNode;
  testId?: string;
  className?: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const titleId = useRef(`dlg-${Math.random().toString(36).slice(2)}`).current;
  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const first = ref.current?.querySelector<HTMLElement>('[autofocus], input, button, select, textarea, [tabindex="0"]');
    (first ?? ref.current)?.focus();
    return () => previous?.focus?.();
  }, []);
  return (
    <div className="ws-overlay" onMouseDown={(e) => e.target === e.currentTarget && onCancel()}>
      <div
        ref={ref}
        className={`ws-dialog ${className ?? ''}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        data-testid={testId}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            onCancel();
          } else if (e.key === 'Tab') {
            const nodes = [
              ...(ref.current?.querySelectorAll<HTMLElement>('input, button:not([disabled]), select, textarea, [tabindex="0"]') ?? []),
            ];
            if (nodes.length === 0) return;
            const i = nodes.indexOf(document.activeElement as HTMLElement);
            if (e.shiftKey && i <= 0) {
              e.preventDefault();
              nodes[nodes.length - 1].focus();
            } else if (!e.shiftKey && i === nodes.length - 1) {
              e.preventDefault();
              nodes[0].focus();
            }
          }
        }}
      >
        <h2 id={titleId} className="ws-dialog-title">
          {title}
        </h2>
        <div className="ws-dialog-body">{children}</div>
        {footer && <div className="ws-dialog-footer">{footer}</div>}
      </div>
    </div>
  );
}

/** A button of a sheet's footer; the last one given is the sheet's main action. */
export interface SheetAction {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  testId?: string;
  /** Shows a spinner and `aria-busy` while the action runs. */
  busy?: boolean;
  /** "primary" (default for the last action), "danger" (destroys content), or a plain button. */
  kind?: 'primary' | 'danger' | 'plain';
}

/** The footer every sheet ends with: Cancel first, then the sheet's own actions, the main one last. */
export function SheetFooter({ cancel, onCancel, cancelDisabled, actions, status }: {
  cancel: string;
  onCancel: () => void;
  cancelDisabled?: boolean;
  actions: readonly SheetAction[];
  /** A short line before the buttons ("3 documents will be made"). */
  status?: ReactNode;
}) {
  return (
    <>
      {status}
      <button type="button" className="ws-btn" disabled={cancelDisabled} onClick={onCancel}>
        {cancel}
      </button>
      <span className="ws-spacer" />
      {actions.map((action, i) => {
        const kind = action.kind ?? (i === actions.length - 1 ? 'primary' : 'plain');
        return (
          <button
            key={action.testId ?? action.label}
            type="button"
            className={`ws-btn${kind === 'primary' ? ' ws-btn-primary' : kind === 'danger' ? ' ws-btn-danger' : ''}`}
            data-testid={action.testId}
            disabled={action.disabled}
            aria-busy={action.busy || undefined}
            onClick={action.onClick}
          >
            {action.busy && <span className="ws-btn-spinner" aria-hidden="true" />}
            {action.label}
          </button>
        );
      })}
    </>
  );
}

/**
 * The frame of a tool or mode sheet: the dialog with its title, the body, and the footer of
 * Cancel and the sheet's actions. Progress strips and messages belong to the body.
 */
export function ToolSheet({ title, testId, className, onCancel, cancel, cancelDisabled, actions, status, children }: {
  title: string;
  testId?: string;
  className?: string;
  onCancel: () => void;
  /** The Cancel button's text. */
  cancel: string;
  cancelDisabled?: boolean;
  /** The sheet's actions, the main one last; null for a step of the sheet without a footer. */
  actions: readonly SheetAction[] | null;
  status?: ReactNode;
  children: ReactNode;
}) {
  return (
    <Dialog
      title={title}
      onCancel={onCancel}
      testId={testId}
      className={className}
      footer={actions && <SheetFooter cancel={cancel} onCancel={onCancel} cancelDisabled={cancelDisabled} actions={actions} status={status} />}
    >
      {children}
    </Dialog>
  );
}

/**
 * A tool's dialog when no document is open: the message, Cancel, and a button that opens a file.
 * Texts come from the tool's own dictionary.
 */
export function NoDocumentDialog({ title, testId, className, message, cancel, openFile, onClose }: {
  title: string;
  testId: string;
  className?: string;
  message: string;
  cancel: string;
  openFile: string;
  onClose: () => void;
}) {
  return (
    <ToolSheet
      title={title}
      onCancel={onClose}
      testId={testId}
      className={className}
      cancel={cancel}
      actions={[{ label: openFile, onClick: () => runCommand('openFile') }]}
    >
      <p>{message}</p>
    </ToolSheet>
  );
}
