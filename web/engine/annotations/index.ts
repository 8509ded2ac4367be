/** Annotation records in PDF files: geometry, the import of a file's own annotations, and the write. */
export * from './types';
export { usableRecord, usableRecords } from './records';
export {
  annotationBounds,
  translateAnnotation,
  scaleAnnotation,
  hitAnnotation,
  topmostHit,
  measureLabelPosition,
  pathLength,
  polygonArea,
  pointBounds,
  normalizeRect,
  quarterTurn,
  uprightFrame,
  segmentDistance,
} from './geometry';
export { arrowHead, ellipsePath, wrapText, buildAppearance, type Appearance, type AppearanceFonts } from './appearance';
export {
  importAnnotations,
  adoptDirectAnnotations,
  readAnnotationExtras,
  removeFromDocument,
  removeAnnotations,
  SUPPORTED_SUBTYPES,
  type RawAnnotation,
  type AnnotationExtras,
  type ImportResult,
} from './import';
export {
  writeAnnotations,
  addAnnotations,
  subtypeOf,
  stampName,
  writtenContents,
  drawRecordTexts,
  drawnTextRasterizer,
  type DrawnTexts,
} from './write';
export { hasSignature, appendUpdate, lastStartxref } from './incremental';
