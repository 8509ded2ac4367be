/**
 * The page text of a page's text items and its two index maps, shared by search, find-and-redact,
 * read aloud and text-derived highlights.
 */

import type { ItemSource, PlacedItem } from '../text/items';

/**
 * A text item that carries a string (the library's marked-content entries are dropped), in
 * reading order; `source` maps its characters to the string the library extracted when they differ.
 */
export interface TextItemLike extends PlacedItem {
  source?: ItemSource;
}

/** Page text with its two index maps (one entry per character; −1 for appended line ends). */
export interface PageTextIndex {
  page: string;
  itemOf: Int32Array;
  charOf: Int32Array;
}

/** The page text: item strings concatenated, "\n" after every item flagged as ending a line. */
export function buildPageText(items: readonly TextItemLike[]): PageTextIndex {
  let length = 0;
  for (const it of items) length += it.str.length + (it.hasEOL ? 1 : 0);
  const itemOf = new Int32Array(length);
  const charOf = new Int32Array(length);
  const parts: string[] = [];
  let at = 0;
  items.forEach((it, index) => {
    parts.push(it.str);
    for (let c = 0; c < it.str.length; c++, at++) {
      itemOf[at] = index;
      charOf[at] = c;
    }
    if (it.hasEOL) {
      parts.push('\n');
      itemOf[at] = -1;
      charOf[at] = -1;
      at++;
    }
  });
  return { page: parts.join(''), itemOf, charOf };
}
