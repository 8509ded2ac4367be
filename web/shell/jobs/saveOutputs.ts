/**
 * Storing what a processing job produced: one file through the save picker (or a download), several
 * files into a folder the user chooses, or one ZIP archive. Every file is written whole or not at
 * all, and a file already in the folder is never overwritten: the new one takes a free name.
 */
import { runJob } from '../../engine/jobs';
import { zipJob } from '../../worker/jobs/zip.contract';
import {
  hasDirectoryPicker,
  hasSaveFilePicker,
  showDirectoryPicker,
  showSaveFilePicker,
  type DirectoryHandle,
  type FileHandle,
} from '../../platform/fileAccess';
import { tDocument } from '../i18n';
import { downloadBytes } from '../session/open';

export interface OutputFile {
  name: string;
  data: Uint8Array;
  mime: string;
}

export interface SaveOutputsOptions {
  /** Name of the archive when the files are zipped (".zip" is added when missing). */
  zipName?: string;
  /** A folder (on disk or in the archive) that receives the files. */
  subfolder?: string;
  /** "never": several files always go into a ZIP archive. */
  folder?: 'never' | 'ask';
}

export type SaveOutcome = 'saved' | 'downloaded' | null;

/** What `saveOutputs` uses from the platform; tests supply their own. */
export interface SaveTarget {
  saveFilePicker?: (options: { suggestedName: string; types: { description: string; accept: Record<string, string[]> }[] }) => Promise<FileHandle>;
  directoryPicker?: (options: { mode: 'readwrite'; startIn: string }) => Promise<DirectoryHandle>;
  download: (bytes: Uint8Array, name: string, type: string) => void;
  zip: (files: OutputFile[], subfolder?: string) => Promise<Uint8Array>;
}

function platformTarget(): SaveTarget {
  return {
    saveFilePicker: hasSaveFilePicker() ? (options) => showSaveFilePicker(options) : undefined,
    directoryPicker: hasDirectoryPicker() ? (options) => showDirectoryPicker(options) : undefined,
    download: (bytes, name, type) => downloadBytes(bytes, name, type),
    // Deflating large outputs takes a while: the archive is made in the processing worker.
    zip: (files, subfolder) => runJob(zipJob, [files, subfolder]),
  };
}

const isAbort = (error: unknown) => (error as { name?: unknown } | null)?.name === 'AbortError';

/** Backslash, slash, colon, asterisk, question mark, double quote, angle brackets and bar become "_". */
export function safeFileName(name: string): string {
  return name.replace(/[\\/:*?"<>|]/g, '_');
}

/** The output base name of a document: its title without the last extension, or "document". */
export function outputBaseName(title: string): string {
  const dot = title.lastIndexOf('.');
  const base = (dot > 0 ? title.slice(0, dot) : dot === 0 ? '' : title).trim();
  return base || 'document';
}

function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1) : '';
}

/** "report.pdf" → "report (2).pdf", "report (3).pdf", … until the name is not taken (case ignored). */
export function freeName(name: string, taken: ReadonlySet<string>): string {
  if (!taken.has(name.toLowerCase())) return name;
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const ext = dot > 0 ? name.slice(dot) : '';
  for (let n = 2; ; n++) {
    const candidate = `${stem} (${n})${ext}`;
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
}

/** Writes the whole file or nothing: a failed write is discarded before the error goes on. */
async function writeWhole(handle: FileHandle, data: Uint8Array): Promise<void> {
  const writable = await handle.createWritable();
  try {
    await writable.write(data as Uint8Array<ArrayBuffer>);
  } catch (error) {
    await writable.abort().catch(() => undefined);
    throw error;
  }
  await writable.close();
}

async function saveOne(file: OutputFile, target: SaveTarget): Promise<SaveOutcome> {
  if (target.saveFilePicker) {
    const ext = extensionOf(file.name);
    let handle: FileHandle | null = null;
    try {
      handle = await target.saveFilePicker({
        suggestedName: file.name,
        types: [{ description: ext.toUpperCase() || file.mime, accept: { [file.mime]: ext ? [`.${ext}`] : [] } }],
      });
      await writeWhole(handle, file.data);
      return 'saved';
    } catch (error) {
      if (isAbort(error) && !handle) return null;
      // Any other failure of the picker or the write: the file is offered as a download instead.
    }
  }
  target.download(file.data, file.name, file.mime);
  return 'downloaded';
}

async function namesIn(dir: DirectoryHandle): Promise<Set<string>> {
  const names = new Set<string>();
  for await (const entry of dir.values()) names.add(entry.name.toLowerCase());
  return names;
}

async function saveToFolder(files: OutputFile[], dir: DirectoryHandle, subfolder: string | undefined): Promise<void> {
  let written = 0;
  try {
    const target = subfolder ? await dir.getDirectoryHandle(safeFileName(subfolder), { create: true }) : dir;
    const taken = await namesIn(target);
    for (const file of files) {
      const name = freeName(safeFileName(file.name), taken);
      taken.add(name.toLowerCase());
      await writeWhole(await target.getFileHandle(name, { create: true }), file.data);
      written++;
    }
  } catch (error) {
    const out = new Error(tDocument('jobs.save.folderFailed', { n: written, total: files.length }));
    out.cause = error;
    throw out;
  }
}

/**
 * Stores a job's output files and tells how: "saved" (picker or folder), "downloaded" (a download
 * or a ZIP archive), or null when the user cancelled a picker. Writing into a chosen folder that
 * fails (the folder went away, no room) rejects with a message that says how many files were saved.
 */
export async function saveOutputs(files: OutputFile[], options: SaveOutputsOptions = {}, target: SaveTarget = platformTarget()): Promise<SaveOutcome> {
  if (!files.length) return null;
  if (files.length === 1) return saveOne(files[0], target);
  if (options.folder !== 'never' && target.directoryPicker) {
    let dir: DirectoryHandle | null = null;
    try {
      dir = await target.directoryPicker({ mode: 'readwrite', startIn: 'documents' });
    } catch (error) {
      if (isAbort(error)) return null;
      // A folder picker that fails otherwise: the files still arrive, as one archive.
    }
    if (dir) {
      await saveToFolder(files, dir, options.subfolder);
      return 'saved';
    }
  }
  // Entry names in one archive must differ too.
  const taken = new Set<string>();
  const entries = files.map((file) => {
    const name = freeName(safeFileName(file.name), taken);
    taken.add(name.toLowerCase());
    return { ...file, name };
  });
  const archive = await target.zip(entries, options.subfolder ? safeFileName(options.subfolder) : undefined);
  const zipName = options.zipName?.trim() || 'files';
  target.download(archive, /\.zip$/i.test(zipName) ? zipName : `${zipName}.zip`, 'application/zip');
  return 'downloaded';
}
