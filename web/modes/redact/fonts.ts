/** Faces of the font set for overlay text the standard font cannot write, fetched once from the bundle. */
import type { FontLoader } from '../../engine/core';
import { FONT_FILES } from '../../engine/jobs/assets';

const loaded = new Map<string, Promise<Uint8Array>>();

export const bundledFonts: FontLoader = (key) => {
  let face = loaded.get(key);
  if (!face) {
    face = fetch(new URL(FONT_FILES[key], globalThis.location?.href).href).then(async (response) => {
      if (!response.ok) throw new Error(`Font ${key}: ${response.status}`);
      return new Uint8Array(await response.arrayBuffer());
    });
    loaded.set(key, face);
    face.catch(() => loaded.delete(key));
  }
  return face;
};
