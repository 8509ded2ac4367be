/** The verdict the Signatures pane shows for one verification result. */
import type { VerificationResult } from '../../../engine/sign';

export type Verdict = 'unsupported' | 'valid' | 'modified' | 'invalid';

/** The headline of a result: valid means the digest matched and the signature verified. */
export function verdictOf(r: Pick<VerificationResult, 'error' | 'digestOk' | 'signatureOk' | 'coversWholeFile'>): Verdict {
  if (r.error) return 'unsupported';
  const valid = r.digestOk && r.signatureOk === true;
  if (valid) return r.coversWholeFile ? 'valid' : 'modified';
  return 'invalid';
}
