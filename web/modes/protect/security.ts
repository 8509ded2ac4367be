/**
 * Password protection: the permission bits, the password sheet's rules, and the security state of a
 * file read from its current bytes (the signing part of Protect mode reads the same state).
 */
import { useEffect, useState } from 'react';
import { isPasswordError, readSecurity } from '../../engine/core';
import { useSession } from '../../shell/session/session';
import type { SecuritySettings } from '../../shell/session/types';
import { pendingSecurity } from './pending';

/** Permissions in sheet order with their bits in the document's P value. */
export const PERMISSIONS = [
  { key: 'print', bit: 4 },
  { key: 'printHighQuality', bit: 2048 },
  { key: 'copy', bit: 16 },
  { key: 'modify', bit: 8 },
  { key: 'annotate', bit: 32 },
  { key: 'fillForms', bit: 256 },
  { key: 'assemble', bit: 1024 },
  { key: 'accessibility', bit: 512 },
] as const;

export type PermissionKey = (typeof PERMISSIONS)[number]['key'];

export const ALL_PERMISSIONS = PERMISSIONS.reduce((sum, p) => sum + p.bit, 0);

/** What the password sheet holds. */
export interface PasswordForm {
  openOn: boolean;
  open: string;
  openConfirm: string;
  permOn: boolean;
  perm: string;
  permConfirm: string;
  allowed: Record<PermissionKey, boolean>;
}

/** The sheet as it opens: empty, or showing the pending settings. */
export function initialForm(pending: SecuritySettings | null): PasswordForm {
  const user = pending?.userPassword ?? '';
  const owner = pending?.ownerPassword ?? '';
  // A chosen permissions password shows as on even when every permission was left allowed, so that
  // applying again keeps it.
  const permOn = pending !== null && (pending.permissions !== ALL_PERMISSIONS || (owner !== '' && owner !== user));
  return {
    openOn: pending === null || user !== '',
    open: user,
    openConfirm: user,
    permOn,
    perm: permOn ? owner : '',
    permConfirm: permOn ? owner : '',
    allowed: Object.fromEntries(PERMISSIONS.map(({ key, bit }) => [key, pending === null || (pending.permissions & bit) !== 0])) as Record<PermissionKey, boolean>,
  };
}

/** Dictionary key of the first rule the form breaks, or null when it can be applied. */
export function formError(form: PasswordForm): string | null {
  if (form.openOn && form.open === '') return 'security.errOpen';
  if (form.openOn && form.openConfirm !== form.open) return 'security.errMatch';
  if (form.permOn && form.perm === '') return 'security.errOwner';
  if (form.permOn && form.permConfirm !== form.perm) return 'security.errMatch';
  if (form.openOn && form.permOn && form.open === form.perm) return 'security.errSame';
  if (!form.openOn && !form.permOn) return 'security.errNone';
  return null;
}

/** The pending settings the form stands for. */
export function settingsOf(form: PasswordForm): SecuritySettings {
  const permissions = form.permOn ? PERMISSIONS.reduce((sum, { key, bit }) => sum + (form.allowed[key] ? bit : 0), 0) : ALL_PERMISSIONS;
  const userPassword = form.openOn ? form.open : '';
  return { userPassword, ownerPassword: form.permOn ? form.perm : userPassword, permissions };
}

export type SecurityStateName = 'protected' | 'pending' | 'none';

/** The state of bytes with the pending settings: encrypted (or locked by a password), pending, or none. */
export async function securityStateOf(bytes: Uint8Array, pending: SecuritySettings | null): Promise<SecurityStateName> {
  try {
    const state = await readSecurity(bytes);
    if (state.encrypted) return 'protected';
  } catch (error) {
    if (isPasswordError(error)) return 'protected';
    throw error;
  }
  return pending ? 'pending' : 'none';
}

/**
 * The file's security state, read again whenever its bytes or pending settings change; a read that
 * finishes after a newer change is dropped. Null until the first read finishes.
 */
export function useSecurityState(fileId: string | null | undefined): SecurityStateName | null {
  const session = useSession(fileId);
  const base = session?.base;
  const pending = pendingSecurity.use(fileId);
  const [state, setState] = useState<{ base: Uint8Array; pending: SecuritySettings | null; name: SecurityStateName } | null>(null);
  useEffect(() => {
    if (!base) return;
    let current = true;
    securityStateOf(base, pending).then(
      (name) => current && setState({ base, pending, name }),
      // Bytes the engine cannot read at all are shown as unprotected; every edit reports the damage.
      () => current && setState({ base, pending, name: pending ? 'pending' : 'none' }),
    );
    return () => {
      current = false;
    };
  }, [base, pending]);
  if (!state || state.base !== base) return null;
  // Pending settings change without a new read mattering when the bytes are encrypted.
  if (state.pending !== pending && state.name !== 'protected') return pending ? 'pending' : 'none';
  return state.name;
}
