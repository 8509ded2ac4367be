/** The interface's view of the document registry: a component's subscription to a file's entry. */
import { useLayoutEffect } from 'react';
import { ensureDocument, LOADING, useRegistryStore, type RegistryEntry } from '../../engine/view/registry';

/** Subscribes a component to the file's entry and starts opening when there is none. */
export function useDocument(fileId: string | null | undefined): RegistryEntry {
  const entry = useRegistryStore((s) => (fileId ? s.entries[fileId] : undefined));
  // Before the first paint: opening starts in the same frame the document is first shown.
  useLayoutEffect(() => {
    if (fileId) ensureDocument(fileId);
  }, [fileId, entry]);
  return entry ?? LOADING;
}
