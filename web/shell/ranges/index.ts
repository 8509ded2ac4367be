export { chunkRanges, pageSetOf, parseRanges, resolvePageChoice, type PageChoice, type PageRange, type RangeList } from './pageRanges';
export { PageRangeControl, invalidRangeMessage, isRangeTextInvalid, pagesOfChoice, type PageRangeControlProps, type PageRangeValue } from './PageRangeControl';
