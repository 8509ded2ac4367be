/**
 * The comments pane: every comment of the document (records, editable, and annotations that stay
 * in the PDF), searchable, filterable by type, sorted by page, date, author or type, grouped by
 * page, with hiding the overlay and exporting all comments as text.
 */
import { useEffect, useMemo, useState } from 'react';
import { usableRecords } from '../../engine/annotations';
import type { CommentSummary } from '../../engine/view/DocumentView';
import { useDocument } from '../../shell/documents/useDocument';
import { formatNumber, getLanguage, tCount, useLanguage, useT } from '../../shell/i18n';
import { ensureImported, selectAnnot, setHideComments, useSession } from '../../shell/session/session';
import { downloadBytes } from '../../shell/session/open';
import type { TabRecord } from '../../shell/state/types';
import { MenuButton, type MenuEntry } from '../../shell/workspace/ui/Menu';
import { Icon } from '../../shell/workspace/ui/icons';
import { requestNavigation } from '../../viewer/navigation';
import { formatDateTime } from './dates';
import {
  exportFileName,
  exportText,
  filterItems,
  groupByPage,
  itemOfRecord,
  itemOfSummary,
  sortItems,
  typeLabelKey,
  type CommentItem,
  type SortOrder,
} from './items';

const SORTS: readonly SortOrder[] = ['page', 'date', 'author', 'type'];

/** The annotations that stay in the PDF, as the current document view lists them. */
function useSummaries(fileId: string | null): CommentSummary[] {
  const entry = useDocument(fileId);
  const doc = entry.state === 'ready' ? entry.doc : null;
  const version = entry.state === 'ready' ? entry.version : 0;
  const [summaries, setSummaries] = useState<CommentSummary[]>([]);
  useEffect(() => {
    const controller = new AbortController();
    setSummaries([]);
    doc
      ?.comments(undefined, controller.signal)
      .then((list) => !controller.signal.aborted && setSummaries(list))
      .catch(() => undefined);
    return () => controller.abort();
  }, [doc, version]);
  return summaries;
}

function usePageLabels(fileId: string | null): string[] | null {
  const entry = useDocument(fileId);
  const doc = entry.state === 'ready' ? entry.doc : null;
  const [labels, setLabels] = useState<string[] | null>(null);
  useEffect(() => {
    let live = true;
    setLabels(null);
    doc?.pageLabels().then((l) => live && setLabels(l), () => undefined);
    return () => {
      live = false;
    };
  }, [doc]);
  return labels;
}

export function CommentsPane({ tab }: { tab: TabRecord }) {
  const t = useT();
  const lang = useLanguage();
  const fileId = tab.fileId;
  const entry = useDocument(fileId);
  const session = useSession(fileId);
  const ready = entry.state === 'ready';
  useEffect(() => {
    if (fileId && ready) void ensureImported(fileId);
  }, [fileId, ready]);
  const summaries = useSummaries(fileId);
  const labels = usePageLabels(fileId);
  const [query, setQuery] = useState('');
  const [order, setOrder] = useState<SortOrder>('page');
  const [types, setTypes] = useState<ReadonlySet<string>>(new Set());

  const annots = session?.annots;
  const items = useMemo<CommentItem[]>(
    () => [...usableRecords(annots ?? []).map(itemOfRecord), ...summaries.map(itemOfSummary)],
    [annots, summaries],
  );
  if (entry.state === 'loading') return <div className="pv-spinner pv-pane-spinner" role="status" />;
  if (!ready || !fileId) return null;
  if (!session?.imported) {
    return (
      <p className="cm-pane-preparing ws-muted" role="status" data-testid="comments-preparing">
        {t('comment.preparing')}
      </p>
    );
  }

  const typeLabel = (type: string) => t(typeLabelKey(type));
  const pageLabel = (p: number) => labels?.[p - 1] || String(p);
  const present = [...new Set(items.map((i) => i.type))].sort((a, b) => typeLabel(a).localeCompare(typeLabel(b)));
  const shown = sortItems(filterItems(items, query, types), order, typeLabel);

  const filterEntries = (): MenuEntry[] => [
    { kind: 'header', id: 'sort', label: t('comment.sortBy') },
    ...SORTS.map((s) => ({ id: `sort-${s}`, label: t(`comment.sort.${s}`), checked: order === s, onSelect: () => setOrder(s) })),
    ...(present.length
      ? [
          { kind: 'separator' as const, id: 'sep' },
          { kind: 'header' as const, id: 'types', label: t('comment.types') },
          ...present.map((type) => ({
            id: `type-${type}`,
            label: typeLabel(type),
            checked: types.has(type),
            keepOpen: true,
            onSelect: () => {
              const next = new Set(types);
              if (next.has(type)) next.delete(type);
              else next.add(type);
              setTypes(next);
            },
          })),
        ]
      : []),
  ];
  const exportAll = () => {
    const text = exportText(tab.title, items, {
      page: t('view.page'),
      pageLabel,
      typeLabel,
      date: (ms) => formatDateTime(ms, getLanguage()),
    });
    downloadBytes(new TextEncoder().encode(text), exportFileName(tab.title), 'text/plain');
  };
  const moreEntries = (): MenuEntry[] => [
    {
      id: 'toggle-hidden',
      label: session.hideComments ? t('comment.showAll') : t('comment.hideAll'),
      onSelect: () => setHideComments(fileId, !session.hideComments),
    },
    { id: 'export', label: t('comment.export'), disabled: items.length === 0, onSelect: exportAll },
  ];
  const open = (item: CommentItem) => {
    if (item.editable) selectAnnot(fileId, item.id);
    requestNavigation(tab.id, { page: item.page, top: item.top + 24 });
  };

  const renderItem = (item: CommentItem) => (
    <li key={item.id}>
      <button
        type="button"
        className="cm-item"
        data-testid="comment-item"
        data-id={item.id}
        data-type={item.type}
        aria-current={session.selectedId === item.id ? 'true' : undefined}
        onClick={() => open(item)}
      >
        <span className="cm-item-icon" style={{ color: item.color ?? undefined }} aria-hidden="true">
          <Icon name={item.type === 'ink' ? 'pen' : 'comment'} />
        </span>
        <span className="cm-item-body">
          <span className="cm-item-head">
            <bdi className="cm-item-author">{item.author || typeLabel(item.type)}</bdi>
            {item.modified !== null && <span className="cm-item-date">{formatDateTime(item.modified, lang)}</span>}
          </span>
          <span className="cm-item-text" dir="auto">
            {item.contents || typeLabel(item.type)}
          </span>
          {!item.editable && (
            <span className="cm-item-foot ws-muted" data-testid="comment-item-fixed">
              {t('comment.notEditable')}
            </span>
          )}
          {(item.replies > 0 || order !== 'page') && (
            <span className="cm-item-foot ws-muted">
              {order !== 'page' && (
                <span>
                  {t('view.page')} {pageLabel(item.page)}
                </span>
              )}
              {item.replies > 0 && <span>{tCount('comment.replies', item.replies, { n: formatNumber(item.replies, lang) })}</span>}
            </span>
          )}
        </span>
      </button>
    </li>
  );

  return (
    <div className="cm-pane" data-testid="comments-pane">
      <div className="cm-pane-bar">
        <input
          type="search"
          className="ws-input cm-pane-search"
          dir="auto"
          placeholder={t('comment.search')}
          aria-label={t('comment.search')}
          data-testid="comments-search"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <MenuButton label={t('comment.filter')} entries={filterEntries} className="ws-icon-btn" testId="comments-filter">
          <Icon name={<path d="M4 6h16M7 12h10M10 18h4" />} />
        </MenuButton>
        <MenuButton label={t('action.more')} entries={moreEntries} className="ws-icon-btn" testId="comments-more">
          <Icon name="more" />
        </MenuButton>
      </div>
      {items.length === 0 ? (
        <div className="pv-pane-empty">
          <p className="pv-pane-empty-title">{t('pane.commentsEmpty')}</p>
          <p className="pv-pane-empty-hint">{t('pane.commentsHint')}</p>
        </div>
      ) : (
        <>
          <p className="cm-pane-count ws-muted" data-testid="comments-count">
            {tCount('comment.count', shown.length, { n: formatNumber(shown.length, lang) })}
          </p>
          {shown.length === 0 ? (
            <p className="pv-pane-empty-title cm-no-results">{t('comment.noResults')}</p>
          ) : order === 'page' ? (
            groupByPage(shown).map((g) => (
              <section key={g.page} className="cm-group" aria-label={`${t('view.page')} ${pageLabel(g.page)}`}>
                <h3 className="cm-group-head">
                  {t('view.page')} {pageLabel(g.page)}
                </h3>
                <ul className="cm-list">{g.items.map(renderItem)}</ul>
              </section>
            ))
          ) : (
            <ul className="cm-list">{shown.map(renderItem)}</ul>
          )}
        </>
      )}
    </div>
  );
}
