/**
 * The engine core: PDFium scope and content operations, object-writer helpers,
 * blank documents, page assembly, and the colour and number conventions.
 * Safe to import on the interface thread and inside a module worker.
 */
export { configurePdfium, getPdfium, type PdfiumLoader, type PdfiumModule } from './pdfium/module';
export {
  PasswordRequiredError,
  InvalidPdfError,
  engineMessages,
  isPasswordError,
  isEncryptedError,
} from './pdfium/errors';
export {
  withDocument,
  modifyDocument,
  createScopeMemory,
  type PdfiumScope,
  type ScopeMemory,
  type DocumentOptions,
  type StringCall,
} from './pdfium/scope';
export {
  readPageObjects,
  replaceObjectText,
  deleteObjects,
  transformObjects,
  replaceImageData,
  readImagePixels,
  applyRedactionMarks,
  bitmapToRgba,
  setEncryption,
  removeEncryption,
  readSecurity,
  rectToMatrix,
  rotateFlipMatrix,
  type Rect,
  type Matrix,
  type TextObjectInfo,
  type ImageObjectInfo,
  type PageObjects,
  type TextLineRef,
  type RgbaImage,
  type RedactionMark,
  type RotateFlip,
  type EncryptionSettings,
  type SecurityState,
  type RedactionOptions,
} from './pdfium/content';
export type { FontLoader } from './redaction/finish';
export {
  sanitizeDocument,
  SANITIZE_CATEGORIES,
  type SanitizeCategory,
  type SanitizeChoice,
  type SanitizeResult,
} from './redaction/sanitize';
export { redactionMessages } from './redaction/messages';
export { exactTextBoxes, type FoundText } from './redaction/textBoxes';
export { imageDimensions } from './pdfium/imageHeader';
export { formatNumber, hexToRgb, rgbToHex, byteColorToHex, colorOperator, type Rgb } from './writer/format';
export { createBlankPdf, PAGE_SIZES, type PageSize, type PageSizeName } from './writer/blank';
export {
  loadForEdit,
  saveEdited,
  standardFont,
  canEncode,
  pageContents,
  setPageContents,
  parseRef,
  pageSizeOf,
  countPages,
  pageFrame,
  frameOf,
  visibleBox,
  normalizeRotation,
  type PageFrame,
} from './writer/helpers';
export {
  rebuildPages,
  blankLike,
  rotatePages,
  cropPages,
  extractPages,
  splitDocument,
  planPageMap,
  organizeMessages,
  MM,
  DEFAULT_CROP_MM,
  type PlanEntry,
  type PagePlan,
  type CropMargins,
} from './pages/organize';
export {
  orderPlan,
  dragOrder,
  deletePlan,
  duplicatePlan,
  reversePlan,
  insertPlan,
  replacePlan,
  splitByCount,
  splitByStarts,
  extractedName,
  splitPartName,
} from './pages/plans';
export { engineMessageKey } from './messages';
