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
    <Dialog
      title={title}
      onCancel={onClose}
      testId={testId}
      className={className}
      footer={
        <>
          <button type="button" className="ws-btn" onClick={onClose}>
            {cancel}
          </button>
          <button type="button" className="ws-btn ws-btn-primary" onClick={() => runCommand('openFile')}>
            {openFile}
          </button>
        </>
      }
    >
      <p>{message}</p>
    </Dialog>
  );
}
