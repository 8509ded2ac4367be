/**
 * The engines raise their failures with fixed English texts (they also travel out of the
 * processing worker as plain messages). The interface shows them in its own language by
 * looking up the dictionary key of a message here.
 */
const fixed: Record<string, string> = {
  'Password required': 'engine.passwordRequired',
  'Incorrect password': 'engine.incorrectPassword',
  'The file is not a valid PDF or is damaged.': 'engine.invalidPdf',
  'PDFium: out of memory': 'engine.outOfMemory',
  'PDFium: save failed': 'engine.saveFailed',
  'PDFium: cannot create redaction': 'engine.cannotCreateRedaction',
  'PDFium: redaction failed': 'engine.redactionFailed',
  'This image format could not be used.': 'engine.imageFormat',
  'Could not read this image.': 'engine.imageRead',
  'A password is required.': 'engine.passwordNeeded',
  'Could not set the password.': 'engine.setPasswordFailed',
  'Could not remove the password.': 'engine.removePasswordFailed',
  'A document needs at least one page.': 'engine.needsOnePage',
  'Margins are larger than the page.': 'engine.marginsTooLarge',
  'PDFium: out of memory while rendering': 'engine.renderOutOfMemory',
  'The background task stopped unexpectedly.': 'jobs.stopped',
  'Encrypted documents must be unlocked before compressing.': 'compress.encrypted',
};

const numbered: [RegExp, string][] = [
  [/^PDFium: cannot load page (-?\d+)$/, 'engine.cannotLoadPage'],
  [/^Page (-?\d+) does not exist\.$/, 'engine.noSuchPage'],
];

/** The dictionary key and values of an engine failure text, or null for any other text. */
export function engineMessageKey(message: string): { key: string; values?: { n: number } } | null {
  const key = fixed[message];
  if (key) return { key };
  for (const [pattern, k] of numbered) {
    const m = pattern.exec(message);
    if (m) return { key: k, values: { n: Number(m[1]) } };
  }
  return null;
}
