/**
 * Read aloud with the platform's speech synthesis: from the current page on, page by page, in
 * chunks of whole sentences. Only the latest reading continues (a reading counter makes stale
 * callbacks do nothing).
 */
import { tDocument } from '../shell/i18n';
import { useAppStore } from '../shell/state/store';
import { getDocument } from '../engine/view/registry';
import { requestNavigation } from './navigation';
import { speechChunks, speechLanguage } from './speech';

let reading = 0;

function synth(): SpeechSynthesis | null {
  return typeof window !== 'undefined' && 'speechSynthesis' in window && typeof SpeechSynthesisUtterance !== 'undefined' ? window.speechSynthesis : null;
}

export function stopReadAloud(): void {
  reading++;
  synth()?.cancel();
  if (useAppStore.getState().readingAloudTabId !== null) useAppStore.getState().setUi({ readingAloudTabId: null });
}

function isVisibleFully(tabId: string, page: number): boolean {
  const el = document.querySelector<HTMLElement>(`[data-view-tab="${CSS.escape(tabId)}"] [data-page-number="${page}"]`);
  const scroller = el?.closest<HTMLElement>('.pv-scroll');
  if (!el || !scroller) return false;
  const a = el.getBoundingClientRect();
  const b = scroller.getBoundingClientRect();
  return a.top >= b.top && a.bottom <= b.bottom;
}

/** Starts reading the tab's document from its current page; any reading in progress stops. */
export function startReadAloud(tabId: string): void {
  stopReadAloud();
  const run = ++reading;
  const s = synth();
  const toast = (key: string) => useAppStore.getState().showToast(tDocument(key));
  if (!s) {
    toast('read.unavailable');
    return;
  }
  const tab = useAppStore.getState().tabs.find((t) => t.id === tabId);
  const doc = tab?.fileId ? getDocument(tab.fileId) : undefined;
  if (!tab || !doc) return;
  useAppStore.getState().setUi({ readingAloudTabId: tabId });
  let readSomething = false;
  const finish = () => {
    if (run !== reading) return;
    stopReadAloud();
    if (!readSomething) toast('read.noText');
  };
  const readPage = async (page: number): Promise<void> => {
    if (run !== reading) return;
    if (page > doc.numPages) return finish();
    let text = '';
    try {
      text = await doc.pageText(page);
    } catch {
      // a page whose text cannot be read is skipped
    }
    if (run !== reading) return;
    const chunks = speechChunks(text);
    if (chunks.length === 0) return readPage(page + 1);
    readSomething = true;
    if (!isVisibleFully(tabId, page)) requestNavigation(tabId, { page });
    const lang = speechLanguage(text);
    const voice = s.getVoices().find((v) => v.lang.toLowerCase().startsWith(lang));
    chunks.forEach((chunk, i) => {
      const u = new SpeechSynthesisUtterance(chunk);
      u.lang = voice?.lang ?? lang;
      if (voice) u.voice = voice;
      u.onerror = (e) => {
        if (run !== reading || e.error === 'interrupted' || e.error === 'canceled') return;
        stopReadAloud();
        toast('read.unavailable');
      };
      if (i === chunks.length - 1) u.onend = () => void readPage(page + 1);
      s.speak(u);
    });
  };
  void readPage(Math.max(1, tab.page));
}

export function toggleReadAloud(tabId: string): void {
  if (useAppStore.getState().readingAloudTabId === tabId) stopReadAloud();
  else startReadAloud(tabId);
}

/**
 * Stops the speech when the reading is cleared from outside (for instance when the tab being read
 * closes). Returns the unsubscription.
 */
export function followReadingState(): () => void {
  return useAppStore.subscribe((state, previous) => {
    const id = state.readingAloudTabId;
    if (id && !state.tabs.some((t) => t.id === id)) {
      stopReadAloud();
      return;
    }
    if (previous.readingAloudTabId && !id) {
      reading++;
      synth()?.cancel();
    }
  });
}
