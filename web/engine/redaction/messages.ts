/** Failure texts of redaction and sanitizing beyond the engine's own. */
export const redactionMessages = {
  /** Overlay text in a script the built-in font cannot write, with no font for it at hand. */
  overlayFont: 'The overlay text cannot be written with the available fonts.',
} as const;
