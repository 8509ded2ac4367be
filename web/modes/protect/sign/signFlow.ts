/**
 * Signing the open document with a Digital ID: the ID is opened with the password given for this
 * placement, the session's working bytes (pending comments written in) are signed, and the signed
 * file becomes the document's stored copy, written back to its own file when it has one. The session
 * is replaced only once the signed bytes exist, so any failure leaves the document as it was.
 */
import { createElement } from 'react';
import type { SignRect } from '../../../engine/sign';
import { loadSigning } from '../../../engine/sign/load';
import { engineMessageKey } from '../../../engine/messages';
import { getDocument } from '../../../engine/view/registry';
import { getLanguage, t, tDocument } from '../../../shell/i18n';
import { ensureSession, replaceWithFinal, saveSession, workingBytes } from '../../../shell/session';
import { pendingSecurity } from '../pending';
import { useAppStore } from '../../../shell/state/store';
import type { TabRecord } from '../../../shell/state/types';
import { renderDigitalAppearance } from './appearance';
import { findId } from './ids';
import { signMessageKey } from './messages';
import { registerPlacementKind, setBusyTab, type DigitalPlacement, type PlacementRequest } from './placement';

/** The default box of a click, in points as the page is seen. */
export const DEFAULT_BOX = { width: 200, height: 56 };

/** A failure's text in the interface language. */
export function failureText(error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  const key = signMessageKey(message) ?? engineMessageKey(message)?.key;
  return key ? tDocument(key) : message;
}

const toast = (text: string) => useAppStore.getState().showToast(text);

export interface SignRequest {
  fileId: string;
  tabId: string;
  idKey: string;
  password: string;
  reason: string;
  location: string;
  /** 1-based page and PDF rectangle of a visible signature; none for an invisible one. */
  page?: number;
  rect?: SignRect;
}

/** Signs and saves; reports the outcome as a toast. Resolves true when the document was signed. */
export async function signAndSave(request: SignRequest): Promise<boolean> {
  setBusyTab(request.tabId);
  try {
    const record = await findId(request.idKey);
    if (!record) throw new Error(t('sign.notFound'));
    const { openDigitalId, signDocument, viewedSize } = await loadSigning();
    const id = openDigitalId(record.p12, request.password);
    await ensureSession(request.fileId);
    // A password chosen meanwhile would be lost by signing: the signer decides first.
    if (pendingSecurity.get(request.fileId)) throw new Error(t('sign.securityPending'));
    const bytes = await workingBytes(request.fileId);
    // One instant for the date drawn in the appearance and the signing time in the signature.
    const date = new Date();
    let appearance: { png: Uint8Array } | undefined;
    if (request.rect && request.page) {
      const rotation = (await getDocument(request.fileId)?.getPage(request.page))?.rotate ?? 0;
      const { width, height } = viewedSize(request.rect, rotation);
      appearance = { png: await renderDigitalAppearance(id.info, request.reason, width, height, getLanguage(), t, date) };
    }
    const signed = await signDocument(bytes, id, {
      page: request.page ? request.page - 1 : 0,
      rect: request.rect,
      reason: request.reason || undefined,
      location: request.location || undefined,
      appearance,
      date,
    });
    await replaceWithFinal(request.fileId, signed);
    // Written to the document's own file as well, like Save, when it came with one; a write that
    // fails is reported as Save reports it (the signed copy is kept by the program either way).
    if ((await saveSession(request.fileId)) === false) toast(t('save.failed'));
    else toast(t('sign.signedSaved'));
    return true;
  } catch (error) {
    toast(failureText(error));
    return false;
  } finally {
    setBusyTab(null);
  }
}

export function installDigitalPlacement(): void {
  registerPlacementKind('digital', {
    defaultSize: () => DEFAULT_BOX,
    preview: () => createElement('span', { className: 'sg-preview-label' }, t('sign.title')),
    async place(request: PlacementRequest, tab: TabRecord, page: number, rect) {
      const r = request as DigitalPlacement;
      if (!tab.fileId) return;
      await signAndSave({ fileId: tab.fileId, tabId: tab.id, idKey: r.idKey, password: r.password, reason: r.reason, location: r.location, page, rect });
    },
  });
}
