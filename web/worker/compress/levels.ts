/** Compression levels, in the order the dialog lists them. */

export type CompressLevel = 'lossless' | 'maximum' | 'high' | 'medium' | 'low';

export interface LevelSettings {
  key: CompressLevel;
  /** Target picture resolution; none for lossless. */
  dpi: number | null;
  /** JPEG quality 0–1; none for lossless. */
  quality: number | null;
}

export const COMPRESS_LEVELS: readonly LevelSettings[] = [
  { key: 'lossless', dpi: null, quality: null },
  { key: 'maximum', dpi: 300, quality: 0.9 },
  { key: 'high', dpi: 200, quality: 0.8 },
  { key: 'medium', dpi: 144, quality: 0.65 },
  { key: 'low', dpi: 96, quality: 0.45 },
];

export const DEFAULT_LEVEL: CompressLevel = 'medium';

/** The settings of a level; anything unknown (or nothing) is the default level. */
export function levelSettings(level: unknown): LevelSettings {
  return COMPRESS_LEVELS.find((l) => l.key === level) ?? (COMPRESS_LEVELS.find((l) => l.key === DEFAULT_LEVEL) as LevelSettings);
}

export interface CompressResult {
  /** The compressed file, or the input unchanged when the rewrite is not smaller. */
  bytes: Uint8Array;
  before: number;
  after: number;
  imagesFound: number;
  imagesRecompressed: number;
  objectsRemoved: number;
  duplicatesMerged: number;
}
