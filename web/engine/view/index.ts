export * from './DocumentView';
export * from './pdfEngine';
export * from './registry';
export * from './setup';
export { parsePdfDate } from './pdfDate';
export { buildPageText, type TextItemLike, type PageTextIndex } from './textGeometry';
export { QUIET_MS, URGENCY } from './drawPriority';
