/** Navigation panes of the document sidebar: thumbnails, bookmarks, attachments and layers. */
import { useEffect, useState, type ReactNode } from 'react';
import type { DocumentView, OutlineNode } from '../engine/view/DocumentView';
import { touchDocument } from '../engine/view/registry';
import { useDocument } from '../shell/documents/useDocument';
import { useT } from '../shell/i18n';
import { downloadBytes } from '../shell/session/open';
import type { TabRecord } from '../shell/state/types';
import { requestNavigation } from './navigation';
import { openExternalUrl } from './openUrl';
import { sectionSpans } from './outline';
import { ThumbnailList } from './ThumbnailList';


/** The pane body while the document is ready; a spinner while it opens, nothing otherwise. */
function WithDocument({ tab, children }: { tab: TabRecord; children: (doc: DocumentView, version: number) => ReactNode }) {
  const entry = useDocument(tab.fileId);
  if (entry.state === 'loading') return <div className="pv-spinner pv-pane-spinner" role="status" />;
  if (entry.state !== 'ready') return null;
  return <>{children(entry.doc, entry.version)}</>;
}

/**
 * A list the document reads on its own time (attachments, layers): null while it is read, read
 * again when `reload` changes; a list the document cannot read shows as empty.
 */
function useDocumentList<K extends 'attachments' | 'layers'>(doc: DocumentView, kind: K, reload = 0) {
  type List = Awaited<ReturnType<DocumentView[K]>>;
  const [list, setList] = useState<List | null>(null);
  useEffect(() => {
    let cancelled = false;
    (doc[kind]() as Promise<List>).then(
      (l) => !cancelled && setList(l),
      () => !cancelled && setList([] as List),
    );
    return () => {
      cancelled = true;
    };
  }, [doc, kind, reload]);
  return list;
}

function Empty({ title, hint }: { title: string; hint?: string }) {
  return (
    <div className="pv-pane-empty">
      <p className="pv-pane-empty-title">{title}</p>
      {hint && <p className="pv-pane-empty-hint">{hint}</p>}
    </div>
  );
}

// ------------------------------------------------------------------ thumbnails

export function ThumbnailsPane({ tab }: { tab: TabRecord }) {
  return <WithDocument tab={tab}>{(doc, version) => <ThumbnailList tab={tab} doc={doc} version={version} />}</WithDocument>;
}

// ------------------------------------------------------------------ bookmarks

function flatten(nodes: OutlineNode[], out: OutlineNode[] = []): OutlineNode[] {
  for (const n of nodes) {
    out.push(n);
    flatten(n.children, out);
  }
  return out;
}

export function BookmarksPane({ tab }: { tab: TabRecord }) {
  return <WithDocument tab={tab}>{(doc) => <Bookmarks tab={tab} doc={doc} />}</WithDocument>;
}

function Bookmarks({ tab, doc }: { tab: TabRecord; doc: DocumentView }) {
  const t = useT();
  const [outline, setOutline] = useState<OutlineNode[] | null>(null);
  const [spans, setSpans] = useState<Map<string, { from: number; to: number }>>(new Map());
  useEffect(() => {
    let cancelled = false;
    (async () => {
      const nodes = await doc.outline();
      if (cancelled) return;
      setOutline(nodes);
      const flat = flatten(nodes);
      const pages = await Promise.all(flat.map(async (n) => (n.dest ? ((await doc.resolveDestination(n.dest))?.page ?? null) : null)));
      if (cancelled) return;
      const list = sectionSpans(pages, doc.numPages);
      setSpans(new Map(flat.flatMap((n, i) => (list[i] ? [[n.id, list[i]!] as const] : []))));
    })();
    return () => {
      cancelled = true;
    };
  }, [doc]);
  if (outline === null) return <div className="pv-spinner pv-pane-spinner" role="status" />;
  if (outline.length === 0) return <Empty title={t('pane.bookmarksEmpty')} hint={t('pane.bookmarksHint')} />;
  const open = async (node: OutlineNode) => {
    if (node.url) return openExternalUrl(node.url);
    const target = node.dest ? await doc.resolveDestination(node.dest) : null;
    if (target) requestNavigation(tab.id, target.top === null ? { page: target.page } : { page: target.page, top: target.top });
  };
  return (
    <ul className="pv-tree" role="tree" data-testid="bookmarks">
      {outline.map((n) => (
        <OutlineItem key={n.id} node={n} depth={0} onOpen={open} spans={spans} />
      ))}
    </ul>
  );
}

function OutlineItem({ node, depth, onOpen, spans }: { node: OutlineNode; depth: number; onOpen: (n: OutlineNode) => void; spans: Map<string, { from: number; to: number }> }) {
  const [expanded, setExpanded] = useState(depth === 0 && node.children.length <= 12);
  const span = spans.get(node.id);
  return (
    <li role="treeitem" aria-expanded={node.children.length ? expanded : undefined} data-section-from={span?.from} data-section-to={span?.to}>
      <div className="pv-tree-row" style={{ paddingInlineStart: depth * 14 }}>
        {node.children.length > 0 ? (
          <button type="button" className="pv-tree-toggle" aria-label={node.title} onClick={() => setExpanded(!expanded)}>
            {expanded ? '▾' : '▸'}
          </button>
        ) : (
          <span className="pv-tree-toggle" />
        )}
        <button
          type="button"
          className="pv-tree-title"
          dir="auto"
          style={{ fontWeight: node.bold ? 700 : undefined, fontStyle: node.italic ? 'italic' : undefined }}
          onClick={() => onOpen(node)}
        >
          {node.title}
        </button>
      </div>
      {expanded && node.children.length > 0 && (
        <ul role="group">
          {node.children.map((c) => (
            <OutlineItem key={c.id} node={c} depth={depth + 1} onOpen={onOpen} spans={spans} />
          ))}
        </ul>
      )}
    </li>
  );
}

// ------------------------------------------------------------------ attachments

export function AttachmentsPane({ tab }: { tab: TabRecord }) {
  return <WithDocument tab={tab}>{(doc) => <Attachments doc={doc} />}</WithDocument>;
}

function Attachments({ doc }: { doc: DocumentView }) {
  const t = useT();
  const list = useDocumentList(doc, 'attachments');
  if (list === null) return <div className="pv-spinner pv-pane-spinner" role="status" />;
  if (list.length === 0) return <Empty title={t('pane.attachmentsEmpty')} />;
  return (
    <ul className="pv-list" data-testid="attachments">
      {list.map((a) => (
        <li key={a.id} className="pv-list-row">
          <div className="pv-list-text">
            <span className="pv-list-name" dir="auto">{a.filename}</span>
            {a.description && <span className="pv-list-hint" dir="auto">{a.description}</span>}
          </div>
          <button
            type="button"
            className="pv-small-btn"
            onClick={async () => {
              try {
                downloadBytes(await doc.attachmentContent(a.id), a.filename, 'application/octet-stream');
              } catch {
                // the entry stays; nothing to save
              }
            }}
          >
            {t('pane.download')}
          </button>
        </li>
      ))}
    </ul>
  );
}

// ------------------------------------------------------------------ layers

export function LayersPane({ tab }: { tab: TabRecord }) {
  return <WithDocument tab={tab}>{(doc) => <Layers fileId={tab.fileId!} doc={doc} />}</WithDocument>;
}

function Layers({ fileId, doc }: { fileId: string; doc: DocumentView }) {
  const t = useT();
  const [reload, setReload] = useState(0);
  const list = useDocumentList(doc, 'layers', reload);
  if (list === null) return <div className="pv-spinner pv-pane-spinner" role="status" />;
  if (list.length === 0) return <Empty title={t('pane.layersEmpty')} />;
  return (
    <ul className="pv-list" data-testid="layers">
      {list.map((layer) => (
        <li key={layer.id} className="pv-list-row">
          <span className="pv-list-name" dir="auto">{layer.name}</span>
          <button
            type="button"
            role="switch"
            aria-checked={layer.visible}
            aria-label={layer.name}
            className={layer.visible ? 'pv-switch pv-switch-on' : 'pv-switch'}
            onClick={async () => {
              await doc.setLayerVisible(layer.id, !layer.visible);
              touchDocument(fileId);
              setReload((n) => n + 1);
            }}
          />
        </li>
      ))}
    </ul>
  );
}
