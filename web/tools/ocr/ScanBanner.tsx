/** The reading-mode suggestion shown above a document that looks scanned. */
import { useEffect, useState } from 'react';
import { useDocument } from '../../shell/documents/useDocument';
import { useT } from '../../shell/i18n';
import { useSession } from '../../shell/session';
import { useAppStore } from '../../shell/state/store';
import { runTool } from '../../shell/workspace/commands';
import type { TabProps } from '../../shell/workspace/extensions';
import { readingMode } from '../../shell/workspace/modeRegistry';
import { checkScanned, dismissScanBanner } from './scanned';
import './ocr.css';

export function ScanBanner({ tab }: TabProps) {
  const t = useT();
  const fileId = tab.fileId;
  const reading = tab.mode === readingMode();
  const dismissed = useAppStore((s) => (fileId ? s.ocrDismissed.includes(fileId) : true));
  const base = useSession(reading && !dismissed ? fileId : null)?.base ?? null;
  // The shown document's text answers for most documents; the check waits until it is open.
  const entry = useDocument(reading && !dismissed ? fileId : null);
  const view = entry.state === 'ready' ? entry.doc : null;
  const viewSettled = entry.state === 'ready' || entry.state === 'error';
  const [scanned, setScanned] = useState<{ bytes: Uint8Array; yes: boolean } | null>(null);

  useEffect(() => {
    if (!base || !viewSettled) return;
    let live = true;
    void checkScanned(base, view).then((yes) => {
      if (live) setScanned({ bytes: base, yes });
    });
    return () => {
      live = false;
    };
  }, [base, view, viewSettled]);

  if (!fileId || !reading || dismissed || !base || scanned?.bytes !== base || !scanned.yes) return null;
  return (
    <div className="ocr-banner" role="region" aria-label={t('ocr.title')} data-testid="ocr-banner">
      <span className="ocr-banner-icon" aria-hidden="true">
        <svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round">
          <path d="M4 8V5a1 1 0 0 1 1-1h3M16 4h3a1 1 0 0 1 1 1v3M20 16v3a1 1 0 0 1-1 1h-3M8 20H5a1 1 0 0 1-1-1v-3M8 10h8M8 14h5" />
        </svg>
      </span>
      <span className="ocr-banner-text">{t('ocr.banner')}</span>
      <button type="button" className="ws-btn ws-btn-primary" onClick={() => runTool('ocr')}>
        {t('ocr.banner.run')}
      </button>
      <button type="button" className="ws-btn" onClick={() => dismissScanBanner(fileId)}>
        {t('ocr.banner.dismiss')}
      </button>
    </div>
  );
}
