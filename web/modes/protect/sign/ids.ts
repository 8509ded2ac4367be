/**
 * The user's Digital IDs: records of the IndexedDB store `ids` (key, the PKCS#12 bytes exactly as
 * made or imported, the certificate summary, when it was added). The list is kept in memory too, so
 * that a storage failure leaves the IDs of this window usable. No password is ever stored.
 */
import { create } from 'zustand';
import type { CertificateSummary } from '../../../engine/sign';
import { loadSigning } from '../../../engine/sign/load';
import { makeId } from '../../../shell/ids';
import { idbAllValues, idbDelete, idbPut } from '../../../shell/storage';

export interface IdRecord {
  key: string;
  p12: Uint8Array;
  info: CertificateSummary;
  addedAt: number;
}

interface IdState {
  /** null until the store was read. */
  ids: IdRecord[] | null;
  selected: string | null;
}

export const useIdStore = create<IdState>(() => ({ ids: null, selected: null }));

let loading: Promise<void> | null = null;

function isRecord(value: unknown): value is IdRecord {
  const r = value as Partial<IdRecord> | null;
  return !!r && typeof r.key === 'string' && r.p12 instanceof Uint8Array && typeof r.info === 'object' && r.info !== null;
}

/** Reads the stored IDs once per window (oldest first); an unreadable store counts as empty. */
export function loadIds(): Promise<void> {
  loading ??= idbAllValues<'ids', unknown>('ids')
    .catch(() => [] as unknown[])
    .then((values) => {
      const stored = values.filter(isRecord).sort((a, b) => a.addedAt - b.addedAt);
      const known = useIdStore.getState().ids ?? [];
      // IDs added in memory while the store was read stay.
      useIdStore.setState({ ids: [...stored, ...known.filter((k) => !stored.some((s) => s.key === k.key))] });
    });
  return loading;
}

async function add(p12: Uint8Array, info: CertificateSummary): Promise<IdRecord> {
  await loadIds();
  const record: IdRecord = { key: makeId('id'), p12, info, addedAt: Date.now() };
  useIdStore.setState((s) => ({ ids: [...(s.ids ?? []), record], selected: record.key }));
  await idbPut('ids', record.key, record).catch(() => undefined);
  return record;
}

/** Create: enabled for a non-empty trimmed name and a password of at least 4 characters, confirmed. */
export function canCreate(name: string, password: string, confirm: string): boolean {
  return name.trim() !== '' && password.length >= 4 && confirm === password;
}

/** Makes a new ID, stores and selects it. */
export async function createAndStoreId(name: string, email: string, organization: string, password: string): Promise<IdRecord> {
  const { createDigitalId } = await loadSigning();
  const { p12, info } = await createDigitalId(name, email, organization, password);
  return add(p12, info);
}

/** Opens the file with its password (throws the opening failure) and stores it unchanged. */
export async function importId(bytes: Uint8Array, password: string): Promise<IdRecord> {
  const { openDigitalId } = await loadSigning();
  const opened = openDigitalId(bytes, password);
  return add(bytes.slice(), opened.info);
}

export async function deleteId(key: string): Promise<void> {
  useIdStore.setState((s) => ({ ids: (s.ids ?? []).filter((r) => r.key !== key), selected: s.selected === key ? null : s.selected }));
  await idbDelete('ids', key).catch(() => undefined);
}

export function selectId(key: string | null): void {
  useIdStore.setState({ selected: key });
}

/** The record of a key, from memory or the store. */
export async function findId(key: string): Promise<IdRecord | undefined> {
  await loadIds();
  return useIdStore.getState().ids?.find((r) => r.key === key);
}
