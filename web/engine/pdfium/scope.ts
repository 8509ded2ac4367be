/**
 * The PDFium document scope: opens bytes, loads pages on demand, hands out engine
 * memory and releases every handle and allocation when the scope ends, on every path.
 */
import { getPdfium, holdPdfium, type PdfiumModule } from './module';
import { engineMessages, InvalidPdfError, PasswordRequiredError } from './errors';

/** The engine's last-error code for a missing or wrong password. */
const FPDF_ERR_PASSWORD = 4;

export type StringCall = (buffer: number, length: number) => number;

/** Engine memory owned by one scope; everything is freed together when the scope ends. */
export interface ScopeMemory {
  /** Reserves max(1, n) bytes. */
  alloc(n: number): number;
  /** Copies an array into engine memory. */
  bytes(data: Uint8Array): number;
  /** Text as UTF-16LE with a terminating zero. */
  wstr(text: string): number;
  /** Room for n 32-bit floats. */
  floats(n: number): number;
  readFloats(ptr: number, n: number): number[];
  writeFloats(ptr: number, values: ArrayLike<number>): void;
  /** Reads a UTF-16 string through the engine's two-call convention. */
  readW(call: StringCall): string;
  /** Reads a UTF-8 string through the engine's two-call convention. */
  readA(call: StringCall): string;
  readonly u8: Uint8Array;
  readonly f32: Float32Array;
  readonly u32: Uint32Array;
  readonly i32: Int32Array;
  readonly f64: Float64Array;
  /** Number of live allocations (diagnostics and tests). */
  readonly live: number;
  /** Frees every allocation of the scope. */
  release(): void;
}

type Heap = PdfiumModule['pdfium'] & {
  HEAPU8: Uint8Array;
  HEAPF32: Float32Array;
  HEAPU32: Uint32Array;
  HEAP32: Int32Array;
  HEAPF64: Float64Array;
};

function heap(m: PdfiumModule): Heap {
  // The views are replaced whenever engine memory grows: always read them afresh.
  return m.pdfium as Heap;
}

const utf16 = new TextDecoder('utf-16le');
const utf8 = new TextDecoder('utf-8');

export function createScopeMemory(m: PdfiumModule): ScopeMemory {
  const owned = new Set<number>();
  const { malloc, free } = m.pdfium.wasmExports;

  const alloc = (n: number): number => {
    const size = Math.max(1, Math.ceil(n));
    const ptr = malloc(size);
    if (!ptr) throw new Error(engineMessages.outOfMemory);
    owned.add(ptr);
    return ptr;
  };

  const readString = (call: StringCall, unit: 1 | 2): string => {
    const needed = call(0, 0);
    if (needed <= unit) return '';
    const buf = alloc(needed);
    const got = call(buf, needed);
    const len = Math.max(0, Math.min(needed, got > 0 ? got : needed) - unit);
    const raw = heap(m).HEAPU8.subarray(buf, buf + len);
    let text = unit === 2 ? utf16.decode(raw) : utf8.decode(raw);
    const nul = text.indexOf('\0');
    if (nul >= 0) text = text.slice(0, nul);
    return text;
  };

  return {
    alloc,
    bytes(data) {
      const ptr = alloc(data.length);
      heap(m).HEAPU8.set(data, ptr);
      return ptr;
    },
    wstr(text) {
      const ptr = alloc((text.length + 1) * 2);
      const u8 = heap(m).HEAPU8;
      for (let i = 0; i < text.length; i++) {
        const c = text.charCodeAt(i);
        u8[ptr + i * 2] = c & 0xff;
        u8[ptr + i * 2 + 1] = c >> 8;
      }
      u8[ptr + text.length * 2] = 0;
      u8[ptr + text.length * 2 + 1] = 0;
      return ptr;
    },
    floats(n) {
      return alloc(n * 4);
    },
    readFloats(ptr, n) {
      return Array.from(heap(m).HEAPF32.subarray(ptr >> 2, (ptr >> 2) + n));
    },
    writeFloats(ptr, values) {
      heap(m).HEAPF32.set(Array.from(values), ptr >> 2);
    },
    readW: (call) => readString(call, 2),
    readA: (call) => readString(call, 1),
    get u8() {
      return heap(m).HEAPU8;
    },
    get f32() {
      return heap(m).HEAPF32;
    },
    get u32() {
      return heap(m).HEAPU32;
    },
    get i32() {
      return heap(m).HEAP32;
    },
    get f64() {
      return heap(m).HEAPF64;
    },
    get live() {
      return owned.size;
    },
    release() {
      for (const ptr of owned) free(ptr);
      owned.clear();
    },
  };
}

/** What the function run by `withDocument` receives. */
export interface PdfiumScope {
  m: PdfiumModule;
  mem: ScopeMemory;
  doc: number;
  /** Loads page `index` (0-based) on first use and returns the same handle afterwards. */
  page(index: number): number;
  /** Closes page `index` if it is loaded (a later `page` call loads it again). */
  closePage(index: number): void;
  pageCount: number;
}

export interface DocumentOptions<T = unknown> {
  password?: string;
  /** Write the document after the function; a predicate decides from the function's result. */
  save?: boolean | ((result: T) => boolean);
}

function saveDocument(m: PdfiumModule, mem: ScopeMemory, doc: number): Uint8Array {
  const writer = m.PDFiumExt_OpenFileWriter();
  if (!writer) throw new Error(engineMessages.saveFailed);
  try {
    if (!m.PDFiumExt_SaveAsCopy(doc, writer)) throw new Error(engineMessages.saveFailed);
    const size = m.PDFiumExt_GetFileWriterSize(writer);
    const buf = mem.alloc(size);
    const copied = m.PDFiumExt_GetFileWriterData(writer, buf, size);
    return mem.u8.slice(buf, buf + Math.min(size, copied || size));
  } finally {
    m.PDFiumExt_CloseFileWriter(writer);
  }
}

/**
 * Opens `bytes` with PDFium, runs `fn` with the document scope, optionally saves,
 * and always closes pages and document and frees the input and every scope allocation.
 * The input array is never changed.
 */
export async function withDocument<T>(
  bytes: Uint8Array,
  fn: (scope: PdfiumScope) => T | Promise<T>,
  options: DocumentOptions<T> = {},
): Promise<{ result: T; bytes: Uint8Array | null }> {
  const release = holdPdfium();
  let m: PdfiumModule;
  try {
    m = await getPdfium();
  } catch (err) {
    release();
    throw err;
  }
  const mem = createScopeMemory(m);
  const { malloc, free } = m.pdfium.wasmExports;
  const pages = new Map<number, number>();
  let input = 0;
  let doc = 0;

  const closePages = () => {
    for (const handle of pages.values()) m.FPDF_ClosePage(handle);
    pages.clear();
  };

  try {
    // The input lives outside the scope allocator: the document reads from it until it is closed.
    input = malloc(Math.max(1, bytes.length));
    if (!input) throw new Error(engineMessages.outOfMemory);
    heap(m).HEAPU8.set(bytes, input);
    const password = options.password ?? '';
    doc = m.FPDF_LoadMemDocument(input, bytes.length, password);
    if (!doc) {
      if (m.FPDF_GetLastError() === FPDF_ERR_PASSWORD) throw new PasswordRequiredError(password !== '');
      throw new InvalidPdfError();
    }
    const pageCount = m.FPDF_GetPageCount(doc);
    const page = (index: number): number => {
      const cached = pages.get(index);
      if (cached) return cached;
      const handle = Number.isInteger(index) && index >= 0 && index < pageCount ? m.FPDF_LoadPage(doc, index) : 0;
      if (!handle) throw new Error(engineMessages.cannotLoadPage(index + 1));
      pages.set(index, handle);
      return handle;
    };
    const closePage = (index: number): void => {
      const handle = pages.get(index);
      if (!handle) return;
      pages.delete(index);
      m.FPDF_ClosePage(handle);
    };
    const result = await fn({ m, mem, doc, page, closePage, pageCount });
    let out: Uint8Array | null = null;
    const save = typeof options.save === 'function' ? options.save(result) : options.save;
    if (save) {
      // Pages must be closed before the document is written.
      closePages();
      out = saveDocument(m, mem, doc);
    }
    return { result, bytes: out };
  } finally {
    closePages();
    if (doc) m.FPDF_CloseDocument(doc);
    if (input) free(input);
    mem.release();
    release();
  }
}

export type RawCall = (...args: number[]) => number;

/**
 * An engine export called straight, with numbers only: the wrapped calls convert every argument
 * and cost more than the work itself when made per character or per object of a dense page.
 * Booleans come back as 0 or 1.
 */
export function rawCall(s: Pick<PdfiumScope, 'm'>, name: string): RawCall {
  const raw = (s.m.pdfium.wasmExports as unknown as Record<string, RawCall | undefined>)[name];
  return raw ?? ((...args: number[]) => Number((s.m as unknown as Record<string, RawCall>)[name](...args)));
}

/** Runs `fn` on the document and returns the saved bytes. */
export async function modifyDocument(
  bytes: Uint8Array,
  fn: (scope: PdfiumScope) => unknown,
  password?: string,
): Promise<Uint8Array> {
  const { bytes: out } = await withDocument(bytes, fn, { password, save: true });
  return out as Uint8Array;
}
