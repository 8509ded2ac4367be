/**
 * Bytes for the X.509/PKCS toolkit, which works on one-byte-per-character strings, and digests of
 * large byte ranges. Conversions go 32,768 bytes at a time: `String.fromCharCode` with a whole
 * document as arguments would overflow the call stack.
 */
import forge from 'node-forge';

const SLICE = 32_768;

export function toBinary(bytes: Uint8Array): string {
  let out = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    out += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE) as unknown as number[]);
  }
  return out;
}

export function fromBinary(text: string): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i) & 0xff;
  return out;
}

export function toHex(bytes: Uint8Array): string {
  let out = '';
  for (const b of bytes) out += b.toString(16).padStart(2, '0');
  return out;
}

export type DigestName = 'sha1' | 'sha256' | 'sha384' | 'sha512';

const SUBTLE_NAMES: Record<DigestName, string> = { sha1: 'SHA-1', sha256: 'SHA-256', sha384: 'SHA-384', sha512: 'SHA-512' };

function subtle(): SubtleCrypto | undefined {
  return (globalThis as { crypto?: Crypto }).crypto?.subtle;
}

/**
 * The digest of `parts` read one after another. The platform's native digest is used where it
 * exists (a 200-page document hashes in milliseconds); the toolkit's otherwise.
 */
export async function digestOf(name: DigestName, parts: readonly Uint8Array[]): Promise<Uint8Array> {
  const native = subtle();
  if (native) {
    const total = parts.reduce((n, p) => n + p.length, 0);
    const joined = parts.length === 1 ? parts[0] : new Uint8Array(total);
    if (parts.length !== 1) {
      let at = 0;
      for (const p of parts) {
        joined.set(p, at);
        at += p.length;
      }
    }
    return new Uint8Array(await native.digest(SUBTLE_NAMES[name], joined as Uint8Array<ArrayBuffer>));
  }
  const md = forge.md[name].create();
  for (const p of parts) for (let i = 0; i < p.length; i += SLICE) md.update(toBinary(p.subarray(i, i + SLICE)));
  return fromBinary(md.digest().getBytes());
}
