/**
 * An address carrying `agreement` (from a signature-request e-mail) opens the home screen's
 * Agreements section; the parameter leaves the address and the agreement id waits here until the
 * agreements view takes it.
 */
let pending: string | null = null;

/** Removes `agreement` from the address; returns its value, or null when there is none. */
export function consumeAgreementParam(location: { href: string }, replace: (url: string) => void): string | null {
  const url = new URL(location.href);
  const id = url.searchParams.get('agreement');
  if (id === null) return null;
  url.searchParams.delete('agreement');
  replace(url.pathname + url.search + url.hash);
  pending = id || null;
  return pending;
}

/** The agreement the address asked for, once. */
export function takePendingAgreement(): string | null {
  const id = pending;
  pending = null;
  return id;
}
