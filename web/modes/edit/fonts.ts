/**
 * The six faces edit mode draws text with, fetched from the application's assets once per program
 * run and only when first needed. A failed fetch is forgotten so that the next edit tries again.
 */
import { initMessage } from '../../engine/jobs/assets';
import type { FaceKey } from '../../engine/text/fontSet';

export type { FaceKey };
/** Returns the bytes of a face (WOFF or OpenType). */
export type FontLoader = (key: FaceKey) => Promise<Uint8Array>;

export const fontMessages = {
  notLoaded: 'The font for this text could not be loaded.',
} as const;

const loaded = new Map<FaceKey, Promise<Uint8Array>>();

async function fetchFace(key: FaceKey): Promise<Uint8Array> {
  try {
    const response = await fetch(initMessage().fontUrls[key]);
    if (!response.ok) throw new Error(String(response.status));
    return new Uint8Array(await response.arrayBuffer());
  } catch (err) {
    console.warn(`Edit mode could not load the face ${key}:`, err);
    throw new Error(fontMessages.notLoaded, { cause: err });
  }
}

/** The application's face loader: each face is fetched once, and again only after a failure. */
export const editFonts: FontLoader = (key) => {
  let face = loaded.get(key);
  if (!face) {
    face = fetchFace(key);
    loaded.set(key, face);
    face.catch(() => {
      if (loaded.get(key) === face) loaded.delete(key);
    });
  }
  return face;
};
