/**
 * The target of a link: a web address (starting http:, https:, mailto: or tel:, any case) or a
 * page of this document. Used by the New Link sheet and by the link inspector.
 */
import { useState } from 'react';
import { useT } from '../../shell/i18n';
import { isLinkAddress, type LinkTarget } from './links';

export interface LinkDraft {
  kind: 'url' | 'page';
  address: string;
  page: string;
}

/** The target a draft stands for; null while it is not a valid one. */
export function draftTarget(draft: LinkDraft, pageCount: number): LinkTarget | null {
  if (draft.kind === 'url') return isLinkAddress(draft.address) ? { url: draft.address.trim() } : null;
  const n = Number(draft.page.trim());
  return Number.isInteger(n) && n >= 1 && n <= pageCount ? { page: n - 1 } : null;
}

export function useLinkDraft(initial: Partial<LinkDraft> = {}) {
  return useState<LinkDraft>({ kind: 'url', address: 'https://', page: '1', ...initial });
}

export function LinkTargetForm({
  draft,
  onChange,
  pageCount,
  pageLabel,
  onSubmit,
}: {
  draft: LinkDraft;
  onChange: (draft: LinkDraft) => void;
  pageCount: number;
  /** "Page in This Document" in the sheet, "Page" in the inspector. */
  pageLabel: string;
  onSubmit: () => void;
}) {
  const t = useT();
  const kinds: [LinkDraft['kind'], string][] = [
    ['url', t('edit.link.web')],
    ['page', pageLabel],
  ];
  return (
    <div
      className="ed-link-form"
      onKeyDown={(e) => {
        if (e.key === 'Enter' && (e.target as HTMLElement).tagName === 'INPUT') {
          e.preventDefault();
          onSubmit();
        }
      }}
    >
      <div className="ws-segmented" role="radiogroup" aria-label={t('edit.link.title')}>
        {kinds.map(([kind, label]) => (
          <button
            key={kind}
            type="button"
            role="radio"
            className="ws-segment"
            aria-checked={draft.kind === kind}
            data-testid={`edit-link-kind-${kind}`}
            onClick={() => onChange({ ...draft, kind })}
          >
            {label}
          </button>
        ))}
      </div>
      {draft.kind === 'url' ? (
        <label className="ws-field">
          <span className="ws-field-label">{t('edit.link.web')}</span>
          <input
            className="ws-input"
            dir="ltr"
            type="text"
            inputMode="url"
            autoComplete="off"
            spellCheck={false}
            data-testid="edit-link-address"
            placeholder={t('edit.link.addressPlaceholder')}
            value={draft.address}
            onChange={(e) => onChange({ ...draft, address: e.target.value })}
          />
          <span className="ws-field-hint">{t('edit.link.addressHint')}</span>
        </label>
      ) : (
        <label className="ws-field">
          <span className="ws-field-label">{t('edit.link.pageShort')}</span>
          <input
            className="ws-input"
            type="number"
            min={1}
            max={pageCount}
            step={1}
            data-testid="edit-link-page"
            value={draft.page}
            onChange={(e) => onChange({ ...draft, page: e.target.value })}
          />
          <span className="ws-field-hint">{t('edit.link.pageHint', { n: pageCount })}</span>
        </label>
      )}
    </div>
  );
}
