/**
 * End-to-end hook for the document view and registry: opens fetched bytes under a file id and
 * reads every view operation back as plain data.
 */
import { useRegistryStore, documentEntry, ensureDocument, getDocument, releaseDocuments, replaceDocument, retryDocument, setBytesSource, touchDocument, unlockDocument, type RegistryEntry } from './registry';
import type { DocumentView } from './DocumentView';
import { documentParameters, loadPdfLibrary } from './pdfEngine';
import { setupPdfEngine } from './setup';

const files = new Map<string, Uint8Array | Error>();

/** Bytes a test hands to a file id (shared with the page-view hook). */
export function putTestBytes(fileId: string, bytes: Uint8Array): void {
  files.set(fileId, bytes);
}

export function installBytesSource(): void {
  setBytesSource(async (fileId) => {
    const f = files.get(fileId);
    if (f instanceof Error) throw f;
    return f ?? null;
  });
}
let lastReplaced: DocumentView | null = null;

function summary(entry: RegistryEntry) {
  switch (entry.state) {
    case 'ready':
      return { state: entry.state, version: entry.version, numPages: entry.doc.numPages, fingerprint: entry.doc.fingerprint };
    case 'password':
      return { state: entry.state, incorrect: entry.incorrect };
    case 'error':
      return { state: entry.state, reason: entry.reason, message: entry.message };
    default:
      return { state: entry.state };
  }
}

/** Resolves with the entry once it leaves `loading`. */
function settle(fileId: string): Promise<ReturnType<typeof summary>> {
  return new Promise((resolve) => {
    const check = () => {
      const entry = documentEntry(fileId);
      if (entry.state === 'loading') return false;
      resolve(summary(entry));
      return true;
    };
    if (check()) return;
    const stop = useRegistryStore.subscribe(() => {
      if (check()) stop();
    });
  });
}

async function fetchBytes(url: string): Promise<Uint8Array> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`fixture ${url}: ${res.status}`);
  return new Uint8Array(await res.arrayBuffer());
}

function doc(fileId: string): DocumentView {
  const d = getDocument(fileId);
  if (!d) throw new Error(`${fileId} is not ready`);
  return d;
}

export function install(target: Record<string, unknown>): void {
  installBytesSource();
  /** The same work done with the rendering library alone: the baseline of the benchmarks. */
  const raw = {
    /** Opens the bytes and draws pages first..last in order; times in ms from the start. */
    async openDraw(url: string, first: number, last: number, scale: number) {
      setupPdfEngine();
      const bytes = await fetchBytes(url);
      const t0 = performance.now();
      const lib = await loadPdfLibrary();
      const task = lib.getDocument(documentParameters(bytes));
      const pdf = await task.promise;
      let firstDrawn = 0;
      for (let p = first; p <= last; p++) {
        const page = await pdf.getPage(p);
        const viewport = page.getViewport({ scale });
        const canvas = document.createElement('canvas');
        canvas.width = Math.floor(viewport.width);
        canvas.height = Math.floor(viewport.height);
        await page.render({ canvas, viewport }).promise;
        canvas.width = 0;
        if (p === first) firstDrawn = performance.now() - t0;
      }
      const total = performance.now() - t0;
      await task.destroy();
      return { firstDrawn, total };
    },
  };
  target.rawPdf = raw;
  target.view = {
    /** Opens through the registry and draws pages first..last with the view; times in ms from the start. */
    async openDraw(fileId: string, url: string, first: number, last: number, scale: number) {
      const bytes = await fetchBytes(url);
      files.set(fileId, bytes);
      const t0 = performance.now();
      ensureDocument(fileId);
      await settle(fileId);
      const d = doc(fileId);
      let firstDrawn = 0;
      for (let p = first; p <= last; p++) {
        const canvas = document.createElement('canvas');
        await d.render(p, canvas, { scale, pixelRatio: 1 });
        canvas.width = 0;
        if (p === first) firstDrawn = performance.now() - t0;
      }
      const total = performance.now() - t0;
      releaseDocuments(Object.keys(useRegistryStore.getState().entries).filter((k) => k !== fileId));
      return { firstDrawn, total };
    },
    /** Opens the fixture at `url` (null: no bytes) as `fileId` and waits for the outcome. */
    async open(fileId: string, url: string | null) {
      if (url) files.set(fileId, await fetchBytes(url));
      ensureDocument(fileId);
      return settle(fileId);
    },
    async openFailing(fileId: string, message: string) {
      files.set(fileId, new Error(message));
      ensureDocument(fileId);
      return settle(fileId);
    },
    async unlock(fileId: string, password: string) {
      await unlockDocument(fileId, password);
      return settle(fileId);
    },
    async retry(fileId: string) {
      await retryDocument(fileId);
      return settle(fileId);
    },
    async replace(fileId: string, url: string) {
      lastReplaced = getDocument(fileId) ?? null;
      const bytes = await fetchBytes(url);
      files.set(fileId, bytes);
      const ok = await replaceDocument(fileId, bytes);
      return { ok, ...summary(documentEntry(fileId)), same: getDocument(fileId) === lastReplaced };
    },
    replacedDestroyed: () => lastReplaced?.isDestroyed ?? null,
    touch: (fileId: string) => {
      touchDocument(fileId);
      return summary(documentEntry(fileId));
    },
    release(keep: string[]) {
      releaseDocuments(new Set(keep));
      return Object.keys(useRegistryStore.getState().entries);
    },
    state: (fileId: string) => summary(documentEntry(fileId)),
    /** Draws a page into a detached canvas; `abort` aborts right after the call. */
    async render(fileId: string, page: number, options: { scale: number; pixelRatio?: number; abort?: boolean }) {
      const canvas = document.createElement('canvas');
      const controller = new AbortController();
      const pending = doc(fileId).render(page, canvas, { scale: options.scale, pixelRatio: options.pixelRatio, signal: controller.signal });
      if (options.abort) controller.abort();
      try {
        const drawn = await pending;
        // Share of non-white pixels in a sample row band: proves something was drawn.
        let ink = 0;
        if (drawn && canvas.width * canvas.height <= 4_000_000) {
          const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
          for (let i = 0; i < data.length; i += 4) if (data[i] < 200 || data[i + 1] < 200 || data[i + 2] < 200) ink++;
        }
        return { drawn, width: canvas.width, height: canvas.height, ink };
      } catch (err) {
        return { error: String(err) };
      } finally {
        canvas.width = 0;
        canvas.height = 0;
      }
    },
    async read(fileId: string, what: string, ...args: unknown[]) {
      const d = doc(fileId);
      switch (what) {
        case 'outline':
          return d.outline();
        case 'pageLabels':
          return d.pageLabels();
        case 'info': {
          const i = await d.info();
          return { ...i, created: i.created?.toISOString() ?? null, modified: i.modified?.toISOString() ?? null };
        }
        case 'attachments':
          return d.attachments();
        case 'attachmentText':
          return new TextDecoder().decode(await d.attachmentContent(String(args[0])));
        case 'layers':
          return d.layers();
        case 'setLayerVisible':
          await d.setLayerVisible(String(args[0]), Boolean(args[1]));
          return d.layerVersion;
        case 'links': {
          const vp = await d.viewport(Number(args[0]), 1);
          return d.links(Number(args[0]), vp);
        }
        case 'resolve':
          return d.resolveDestination(args[0]);
        case 'linkTargets': {
          const vp = await d.viewport(Number(args[0]), 1);
          const links = await d.links(Number(args[0]), vp);
          return Promise.all(links.map(async (l) => (l.dest ? d.resolveDestination(l.dest) : l.url)));
        }
        case 'pageText':
          return d.pageText(Number(args[0]));
        case 'pageSize':
          return d.pageSize(Number(args[0]));
        case 'thumbnail':
          return (await d.thumbnail(Number(args[0]), Number(args[1]))).slice(0, 23);
        case 'fields':
          return d.fields();
        case 'comments':
          return d.comments();
        default:
          throw new Error(`unknown read ${what}`);
      }
    },
  };
}
