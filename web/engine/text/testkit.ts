/** Node-only helper for tests: the program's six faces read from the installed font packages. */
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { FaceKey } from './fontSet';

const require = createRequire(import.meta.url);

const FACE_FILES: Record<FaceKey, string> = {
  'latin-400': '@fontsource/inter/files/inter-latin-400-normal.woff',
  'latin-700': '@fontsource/inter/files/inter-latin-700-normal.woff',
  'latin-400-italic': '@fontsource/inter/files/inter-latin-400-italic.woff',
  'latin-700-italic': '@fontsource/inter/files/inter-latin-700-italic.woff',
  'arabic-400': '@fontsource/ibm-plex-sans-arabic/files/ibm-plex-sans-arabic-arabic-400-normal.woff',
  'arabic-700': '@fontsource/ibm-plex-sans-arabic/files/ibm-plex-sans-arabic-arabic-700-normal.woff',
};

export const faceBytes = (key: FaceKey): Uint8Array => new Uint8Array(readFileSync(require.resolve(FACE_FILES[key])));
