// The password sheet's rules, and what the resulting settings make of a file as qpdf reads it.
import { beforeAll, describe, expect, test } from 'vitest';
import { readSecurity, setEncryption } from '../../engine/core';
import { configurePdfiumForNode } from '../../engine/pdfium/nodeLoader';
import { samplePdf } from '../../engine/pdfium/testkit';
import { qpdfCheck, showEncryption } from '../../../tests/fixtures/redact/recover.mjs';
import { ALL_PERMISSIONS, formError, initialForm, securityStateOf, settingsOf, type PasswordForm } from './security';

const empty = initialForm(null);
const form = (patch: Partial<PasswordForm>): PasswordForm => ({ ...empty, ...patch });

describe('the password sheet', () => {
  test.each<[string, Partial<PasswordForm>, string | null]>([
    ['open on and empty', {}, 'security.errOpen'],
    ['open confirmation differs', { open: 'a', openConfirm: 'b' }, 'security.errMatch'],
    ['permissions on and empty', { open: 'a', openConfirm: 'a', permOn: true }, 'security.errOwner'],
    ['permissions confirmation differs', { open: 'a', openConfirm: 'a', permOn: true, perm: 'b', permConfirm: 'c' }, 'security.errMatch'],
    ['the same text for both', { open: 'a', openConfirm: 'a', permOn: true, perm: 'a', permConfirm: 'a' }, 'security.errSame'],
    ['both off', { openOn: false }, 'security.errNone'],
    ['only an open password', { open: 'a', openConfirm: 'a' }, null],
    ['only a permissions password', { openOn: false, permOn: true, perm: 'b', permConfirm: 'b' }, null],
  ])('%s', (_name, patch, error) => {
    expect(formError(form(patch))).toBe(error);
  });

  test('opens empty with every permission on, or with the pending settings', () => {
    expect(empty).toMatchObject({ openOn: true, open: '', permOn: false });
    expect(Object.values(empty.allowed).every(Boolean)).toBe(true);
    const pending = initialForm({ userPassword: '', ownerPassword: 'own', permissions: 4 | 16 });
    expect(pending).toMatchObject({ openOn: false, permOn: true, perm: 'own', permConfirm: 'own' });
    expect(Object.entries(pending.allowed).filter(([, on]) => on).map(([key]) => key)).toEqual(['print', 'copy']);
    // a permissions password with every permission allowed is still shown, so applying keeps it
    expect(initialForm({ userPassword: 'a', ownerPassword: 'b', permissions: ALL_PERMISSIONS })).toMatchObject({ openOn: true, permOn: true, perm: 'b' });
  });
});

describe('protected files, read by qpdf', () => {
  let sample: Uint8Array;
  beforeAll(async () => {
    configurePdfiumForNode();
    sample = await samplePdf();
  });

  test('only an open password: opens with it, AES-256, every permission, the owner password the same', async () => {
    const settings = settingsOf(form({ open: 'open-pw', openConfirm: 'open-pw' }));
    expect(settings).toEqual({ userPassword: 'open-pw', ownerPassword: 'open-pw', permissions: 3900 });
    const out = await setEncryption(sample, settings);
    expect(() => qpdfCheck(out, 'wrong')).toThrow(/invalid password/);
    expect(qpdfCheck(out, 'open-pw')).toContain('No syntax or stream encoding errors');
    const report = showEncryption(out, 'open-pw');
    expect(report).toContain('R = 6');
    expect(report).toContain('file encryption method: AESv3');
    expect(report).not.toMatch(/not allowed/);
    expect(await securityStateOf(out, null)).toBe('protected');
  });

  test('only a permissions password with printing and copying: opens without a password, P has 4 and 16 of the eight', async () => {
    const allowed = { ...empty.allowed, printHighQuality: false, modify: false, annotate: false, fillForms: false, assemble: false, accessibility: false };
    const settings = settingsOf(form({ openOn: false, permOn: true, perm: 'perm-pw', permConfirm: 'perm-pw', allowed }));
    expect(settings).toEqual({ userPassword: '', ownerPassword: 'perm-pw', permissions: 4 | 16 });
    const out = await setEncryption(sample, settings);
    const report = showEncryption(out);
    const p = Number(/P = (-?\d+)/.exec(report)![1]) >>> 0;
    expect(p & ALL_PERMISSIONS).toBe(4 | 16);
    // the positions the standard reserves are set as it requires (bits 7–8 and 13–32 on, 1–2 off)
    expect((p & 0xfffff0c0) >>> 0).toBe(0xfffff0c0);
    expect(p & 3).toBe(0);
    expect(report).toMatch(/print low resolution: allowed/);
    expect(report).toMatch(/print high resolution: not allowed/);
    expect(report).toMatch(/extract for any purpose: allowed/);
    expect(report).toMatch(/modify document assembly: not allowed/);
    expect(await readSecurity(out, 'perm-pw')).toMatchObject({ encrypted: true, ownerUnlocked: true });
  });

  test('the state: pending settings on plain bytes, none without', async () => {
    expect(await securityStateOf(sample, { userPassword: 'a', ownerPassword: 'a', permissions: 3900 })).toBe('pending');
    expect(await securityStateOf(sample, null)).toBe('none');
  });
});
