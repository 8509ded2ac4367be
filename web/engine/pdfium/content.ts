/**
 * Content-level operations on PDFium, one module each: reading page objects, replacing text,
 * editing objects, reading image pixels, redaction and the security layer. Pages are 0-based.
 */
export * from './pageObjects';
export * from './textEdit';
export * from './objectEdit';
export * from './imagePixels';
export * from './redact';
export * from './security';
