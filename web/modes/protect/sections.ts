/**
 * Sections of the Protect inspector. Password Protection is this folder's own; the signing features
 * (digital signatures, signature requests) add theirs from their own folders with
 * `registerProtectSection`. Sections show in ascending `order`.
 */
import { useSyncExternalStore, type ComponentType } from 'react';
import type { TabProps } from '../../shell/workspace/extensions';

export interface ProtectSection {
  id: string;
  order: number;
  component: ComponentType<TabProps>;
}

let sections: ProtectSection[] = [];
const listeners = new Set<() => void>();

/** Adds (or replaces, by id) a section; returns its removal. */
export function registerProtectSection(section: ProtectSection): () => void {
  sections = [...sections.filter((s) => s.id !== section.id), section].sort((a, b) => a.order - b.order);
  for (const l of listeners) l();
  return () => {
    if (!sections.includes(section)) return;
    sections = sections.filter((s) => s !== section);
    for (const l of listeners) l();
  };
}

export function useProtectSections(): readonly ProtectSection[] {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => sections,
    () => sections,
  );
}
