/**
 * The page span of each outline node's section: from its page to the page before the first later
 * node (depth-first) on a greater page, else the last page; never less than its own page.
 */
export function sectionSpans(pages: ReadonlyArray<number | null>, lastPage: number): Array<{ from: number; to: number } | null> {
  return pages.map((from, i) => {
    if (from === null) return null;
    let to = lastPage;
    for (let k = i + 1; k < pages.length; k++) {
      const next = pages[k];
      if (next !== null && next > from) {
        to = next - 1;
        break;
      }
    }
    return { from, to: Math.max(from, to) };
  });
}
