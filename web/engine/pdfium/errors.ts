/**
 * Error kinds shared by both engines. They travel across the worker boundary as
 * { name, message }, so callers recognise them by `name`, never by class identity.
 */

export class PasswordRequiredError extends Error {
  /** True when a password was given and it did not open the document. */
  readonly incorrect: boolean;

  constructor(incorrect = false) {
    super(incorrect ? 'Incorrect password' : 'Password required');
    this.name = 'PasswordRequiredError';
    this.incorrect = incorrect;
  }
}

export class InvalidPdfError extends Error {
  constructor() {
    super('The file is not a valid PDF or is damaged.');
    this.name = 'InvalidPdfError';
  }
}

/** Engine-level failure texts; callers show them as they are. */
export const engineMessages = {
  notConfigured: 'configurePdfium() must be called first',
  outOfMemory: 'PDFium: out of memory',
  saveFailed: 'PDFium: save failed',
  cannotLoadPage: (n: number) => `PDFium: cannot load page ${n}`,
  cannotCreateRedaction: 'PDFium: cannot create redaction',
  redactionFailed: 'PDFium: redaction failed',
  imageFormat: 'This image format could not be used.',
  imageRead: 'Could not read this image.',
  passwordNeeded: 'A password is required.',
  setPasswordFailed: 'Could not set the password.',
  removePasswordFailed: 'Could not remove the password.',
} as const;

export function isPasswordError(error: unknown): boolean {
  return (error as { name?: unknown } | null)?.name === 'PasswordRequiredError';
}

/** The object-level writer refuses encrypted input with this kind of error. */
export function isEncryptedError(error: unknown): boolean {
  const e = error as { name?: unknown; message?: unknown } | null;
  if (!e) return false;
  return e.name === 'EncryptedPDFError' || (typeof e.message === 'string' && /encrypted/i.test(e.message));
}
