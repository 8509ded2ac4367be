/**
 * "Find & Redact": the text (searched like the Search pane, ignoring case and diacritics) and the
 * chosen patterns are looked for on every page; every rectangle of every hit can then be marked.
 */
import { useEffect, useRef, useState } from 'react';
import { exactTextBoxes } from '../../engine/core';
import { useDocument } from '../../shell/documents/useDocument';
import { formatNumber, useLanguage, useT } from '../../shell/i18n';
import { getSession } from '../../shell/session';
import { useActiveTab } from '../../shell/state/selectors';
import type { SearchHit } from '../../shell/state/types';
import { useAppStore } from '../../shell/state/store';
import type { SheetProps } from '../../shell/workspace/extensions';
import { ToolSheet } from '../../shell/workspace/ui/Dialog';
import { searchDocument, searchPatternDocument } from '../../viewer/search/searchDocument';
import { addMarks, marksFromHits } from './marks';
import { PATTERN_KEYS, patternExpression, type PatternKey } from './patterns';

/** Results listed; all hits are marked. */
const LISTED = 200;

export function FindRedactSheet({ onClose }: SheetProps) {
  const t = useT();
  const lang = useLanguage();
  const tab = useActiveTab();
  const entry = useDocument(tab?.fileId);
  const doc = entry.state === 'ready' ? entry.doc : null;
  const [text, setText] = useState('');
  const [chosen, setChosen] = useState<ReadonlySet<PatternKey>>(new Set());
  const [hits, setHits] = useState<SearchHit[] | null>(null);
  const [searching, setSearching] = useState(false);
  const [marking, setMarking] = useState(false);
  const run = useRef<AbortController | null>(null);

  useEffect(() => () => run.current?.abort(), []);

  // Any change of what is looked for discards the results found so far.
  const discard = () => {
    run.current?.abort();
    run.current = null;
    setSearching(false);
    setHits(null);
  };

  const canSearch = (text.trim() !== '' || chosen.size > 0) && doc !== null && !searching;

  const search = async () => {
    if (!canSearch || !doc) return;
    const controller = new AbortController();
    run.current?.abort();
    run.current = controller;
    setSearching(true);
    setHits(null);
    try {
      const found: SearchHit[] = [];
      if (text.trim()) found.push(...(await searchDocument(doc, text, { signal: controller.signal })));
      for (const key of PATTERN_KEYS) {
        if (controller.signal.aborted) return;
        if (chosen.has(key)) found.push(...(await searchPatternDocument(doc, patternExpression(key), controller.signal)));
      }
      if (!controller.signal.aborted) setHits(found);
    } catch (error) {
      if (!controller.signal.aborted) useAppStore.getState().showToast(error instanceof Error ? error.message : String(error));
    } finally {
      if (run.current === controller) {
        run.current = null;
        setSearching(false);
      }
    }
  };

  const markAll = async () => {
    const fileId = tab?.fileId;
    if (!fileId || !hits?.length || marking) return;
    setMarking(true);
    // The boxes are fitted to the letters, so that no letter of a match escapes its mark.
    const base = getSession(fileId)?.base;
    const boxes = base ? await exactTextBoxes(base, hits.map((h) => ({ page: h.page, match: h.snippet.match, rects: h.rects }))) : hits.map((h) => h.rects);
    addMarks(fileId, marksFromHits(hits.map((hit, i) => ({ ...hit, rects: boxes[i] }))));
    useAppStore.getState().showToast(t('redact.markedToast', { n: hits.length }));
    setMarking(false);
    onClose();
  };

  return (
    <ToolSheet
      title={t('t.redactText')}
      onCancel={onClose}
      className="rd-dialog-520"
      testId="redact-find"
      cancel={t('action.cancel')}
      actions={[
        hits === null
          ? { label: t('action.search'), testId: 'redact-find-search', disabled: !canSearch, onClick: () => void search() }
          : {
              label: t('redact.markAll', { n: formatNumber(hits.length, lang) }),
              testId: 'redact-find-mark',
              disabled: hits.length === 0 || marking,
              onClick: () => void markAll(),
            },
      ]}
    >
      <p>{t('redact.findHint')}</p>
      <input
        type="text"
        className="ws-input"
        data-testid="redact-find-text"
        aria-label={t('redact.findPlaceholder')}
        placeholder={t('redact.findPlaceholder')}
        value={text}
        autoFocus
        onChange={(e) => {
          setText(e.target.value);
          discard();
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            void search();
          }
        }}
      />
      <div className="ws-field">
        <span className="ws-field-label" id="rd-patterns">
          {t('redact.patterns')}
        </span>
        <div className="rd-chips" role="group" aria-labelledby="rd-patterns">
          {PATTERN_KEYS.map((key) => (
            <button
              key={key}
              type="button"
              className="rd-chip"
              data-testid="redact-pattern"
              data-pattern={key}
              aria-pressed={chosen.has(key)}
              onClick={() => {
                const next = new Set(chosen);
                if (!next.delete(key)) next.add(key);
                setChosen(next);
                discard();
              }}
            >
              {t(`redact.preset.${key}`)}
            </button>
          ))}
        </div>
      </div>
      {searching && (
        <p className="rd-status rd-busy" role="status">
          <span className="pv-spinner rd-spinner" aria-hidden="true" />
          {t('redact.searching')}
        </p>
      )}
      {hits !== null &&
        (hits.length === 0 ? (
          <p className="rd-status" role="status" data-testid="redact-find-none">
            {t('pane.noResults')}
          </p>
        ) : (
          <ul className="rd-results" data-testid="redact-find-results">
            {hits.slice(0, LISTED).map((hit) => (
              <li key={hit.id} className="rd-result" data-testid="redact-find-result">
                <span className="rd-result-page">
                  {t('view.page')} {formatNumber(hit.page, lang)}
                </span>
                <span>
                  {hit.snippet.before}
                  <mark>{hit.snippet.match}</mark>
                  {hit.snippet.after}
                </span>
              </li>
            ))}
          </ul>
        ))}
    </ToolSheet>
  );
}
