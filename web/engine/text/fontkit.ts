/**
 * The font engine the writer embeds fonts with, loaded on first use: it is large, and only a
 * document that gets new text (edits, redaction notes, typeset output) needs it.
 */
import type { Fontkit } from 'pdf-lib/cjs/types/fontkit';

let loading: Promise<Fontkit> | null = null;

export function loadFontkit(): Promise<Fontkit> {
  if (!loading) {
    const started = import('@pdf-lib/fontkit').then((m) => m.default as Fontkit);
    loading = started;
    // A failed load (a chunk that could not be fetched) is tried again next time.
    started.catch(() => {
      if (loading === started) loading = null;
    });
  }
  return loading;
}
