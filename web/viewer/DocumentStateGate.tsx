/** A tab's document while it opens: loading, asking for its password, failed, or shown. */
import type { ReactNode } from 'react';
import type { DocumentView } from '../engine/view/DocumentView';
import { retryDocument, unlockDocument } from '../engine/view/registry';
import { useDocument } from '../shell/documents/useDocument';
import { useT } from '../shell/i18n';
import { LoadFailure, PasswordForm } from '../shell/session/ui';
import type { TabRecord } from '../shell/state/types';

/**
 * A tab's document in its loading, password or error state, or, once ready, what `ready` draws.
 * The page view and Organize mode's grid both sit behind it.
 */
export function DocumentStateGate({
  tab,
  ready,
}: {
  tab: TabRecord;
  ready: (fileId: string, doc: DocumentView, version: number) => ReactNode;
}) {
  const entry = useDocument(tab.fileId);
  const t = useT();
  const fileId = tab.fileId;
  if (!fileId) return null;
  switch (entry.state) {
    case 'loading':
      return (
        <div className="pv-state" data-testid="doc-loading" role="status">
          <div className="pv-spinner" aria-hidden="true" />
          <p>{t('doc.loading')}</p>
        </div>
      );
    case 'password':
      return <PasswordForm name={tab.title} incorrect={entry.incorrect} onUnlock={(pw) => void unlockDocument(fileId, pw)} />;
    case 'error':
      return <LoadFailure reason={entry.reason} onRetry={entry.reason === 'unknown' ? () => void retryDocument(fileId) : undefined} />;
    default:
      return <>{ready(fileId, entry.doc, entry.version)}</>;
  }
}
