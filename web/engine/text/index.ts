/**
 * Text as readers expect it, shared by the interface thread and the workers: the script and
 * direction rules, reading order for right-to-left text stored in visual order, and folding of
 * presentation forms with a map back to the extracted characters.
 */
export * from './script';
export { foldChar, foldText, needsFolding, type FoldedText } from './fold';
export { majorityDirection, readingOrder, toLogicalOrder, type PlacedChar } from './logical';
export { sourceRange, toLogicalContent, toLogicalItems, type ItemSource, type LogicalItem, type PlacedItem } from './items';
