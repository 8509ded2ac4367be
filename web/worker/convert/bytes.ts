/** Byte helpers of the writers. */

/** Base64 of bytes, built in slices so that large pictures never make one huge argument list. */
export function base64(bytes: Uint8Array): string {
  const SLICE = 0x8000;
  let binary = '';
  for (let i = 0; i < bytes.length; i += SLICE) binary += String.fromCharCode(...bytes.subarray(i, i + SLICE));
  return btoa(binary);
}

/** A data URL without the "data:" prefix, the form the presentation writer takes. */
export const pptxImageData = (mime: string, bytes: Uint8Array) => `${mime};base64,${base64(bytes)}`;

/** The writers' results as a tight byte array of their own. */
export function toBytes(data: ArrayBuffer | Uint8Array | ArrayLike<number>): Uint8Array {
  if (data instanceof Uint8Array) return data.byteOffset === 0 && data.byteLength === data.buffer.byteLength ? data : data.slice();
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return Uint8Array.from(data);
}

/**
 * Text with the characters XML 1.0 cannot hold removed (control characters other than tab, line
 * feed and carriage return, lone surrogates, U+FFFE and U+FFFF): a PDF may carry them in its text,
 * and one of them in an office document's XML makes the whole file unreadable.
 */
export function xmlSafe(text: string): string {
  // eslint-disable-next-line no-control-regex
  return text.replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, '');
}
