/**
 * Interim file pickers: the browser's File System Access pickers where they exist. Replaced by the
 * platform's file-access module once the desktop host provides its own.
 */
import type { FileHandleLike } from './links';

type PickerWindow = {
  showOpenFilePicker?: (options: unknown) => Promise<FileHandleLike[]>;
  showSaveFilePicker?: (options: unknown) => Promise<FileHandleLike>;
};

export function browserPickers(): {
  showOpenFilePicker?: (options: unknown) => Promise<FileHandleLike[]>;
  showSaveFilePicker?: (options: unknown) => Promise<FileHandleLike>;
} {
  if (typeof window === 'undefined') return {};
  const w = window as unknown as PickerWindow;
  return {
    showOpenFilePicker: typeof w.showOpenFilePicker === 'function' ? (o) => w.showOpenFilePicker!(o) : undefined,
    showSaveFilePicker: typeof w.showSaveFilePicker === 'function' ? (o) => w.showSaveFilePicker!(o) : undefined,
  };
}
