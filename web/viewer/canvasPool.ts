/**
 * Spare page canvases. A canvas that already has a drawing buffer of the right size draws a new
 * page far faster than a new canvas, whose buffer must first be allocated (tens of milliseconds for
 * a page at 100 %). Canvases of pages that leave the view, or whose drawing was replaced, come back
 * here and are handed to the next page drawn. The pool is bounded: at most `MAX_SPARE` canvases and
 * `MAX_SPARE_PIXELS` pixels, and spares unused for `SPARE_IDLE_MS` are released.
 */
export const MAX_SPARE = 4;
export const MAX_SPARE_PIXELS = 16_777_216;
export const SPARE_IDLE_MS = 10_000;

/** The part of a canvas the pool uses (a real canvas in the application). */
export interface PoolCanvas {
  width: number;
  height: number;
  remove?(): void;
}

export interface CanvasPool<C extends PoolCanvas> {
  /** A spare canvas, preferring one of exactly this size; a new one when there is none. */
  take(width: number, height: number): C;
  /** Gives a canvas no longer shown or drawn into back; it may be released at once. */
  give(canvas: C): void;
  /** Releases every spare now. */
  clear(): void;
  /** Spare canvases held now. */
  readonly size: number;
}

const pixels = (c: PoolCanvas) => c.width * c.height;

function release(c: PoolCanvas): void {
  c.width = 0;
  c.height = 0;
}

export function createCanvasPool<C extends PoolCanvas>(
  create: () => C,
  timers: { set: (fn: () => void, ms: number) => unknown; clear: (handle: unknown) => void } = {
    set: (fn, ms) => setTimeout(fn, ms),
    clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  },
): CanvasPool<C> {
  const spare: C[] = [];
  let idle: unknown = null;
  const scheduleRelease = () => {
    if (idle !== null) timers.clear(idle);
    idle = spare.length ? timers.set(drain, SPARE_IDLE_MS) : null;
  };
  const drain = () => {
    idle = null;
    for (const c of spare.splice(0)) release(c);
  };
  return {
    take(width, height) {
      let i = spare.findIndex((c) => c.width === width && c.height === height);
      // Any spare does no worse than a new canvas: resizing it allocates its buffer afresh.
      if (i < 0) i = spare.length - 1;
      if (i < 0) return create();
      const [c] = spare.splice(i, 1);
      scheduleRelease();
      return c;
    },
    give(canvas) {
      canvas.remove?.();
      if (spare.includes(canvas)) return;
      const total = spare.reduce((sum, c) => sum + pixels(c), 0);
      if (pixels(canvas) === 0 || spare.length >= MAX_SPARE || total + pixels(canvas) > MAX_SPARE_PIXELS) {
        release(canvas);
        return;
      }
      spare.push(canvas);
      scheduleRelease();
    },
    clear() {
      if (idle !== null) timers.clear(idle);
      drain();
    },
    get size() {
      return spare.length;
    },
  };
}

let pagePool: CanvasPool<HTMLCanvasElement> | null = null;

/** The pool the page views share. */
export function pageCanvases(): CanvasPool<HTMLCanvasElement> {
  pagePool ??= createCanvasPool(() => document.createElement('canvas'));
  return pagePool;
}

/** A spare canvas for a page shown `width` × `height` CSS pixels (at the screen's pixel ratio). */
export function takePageCanvas(width: number, height: number): HTMLCanvasElement {
  const ratio = window.devicePixelRatio || 1;
  return pageCanvases().take(Math.max(1, Math.floor(width * ratio)), Math.max(1, Math.floor(height * ratio)));
}
