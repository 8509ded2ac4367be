/**
 * Mode-switcher labels show while they fit. When the labelled bar is wider than the room it has by
 * more than 1 px the labels hide and the width the labelled bar needed, plus 1, is remembered;
 * they come back once the room is at least that wide again. Returns the remembered width, or
 * null while the labels show.
 */
export function labelsFit(
  state: { hiddenBelow: number | null },
  bar: { width: number; contentWidth: number },
  labelsShown: boolean,
): number | null {
  if (labelsShown) return bar.contentWidth > bar.width + 1 ? bar.contentWidth + 1 : null;
  if (state.hiddenBelow !== null && bar.width >= state.hiddenBelow) return null;
  return state.hiddenBelow;
}
