/** The signing core's fixed English failure texts mapped to their dictionary keys. */
import { signMessages } from '../../../engine/sign/messages';

const keys: Record<string, string> = {
  [signMessages.wrongIdPassword]: 'sign.wrongPassword',
  [signMessages.noKeyOrCertificate]: 'sign.err.noKey',
  [signMessages.notRsa]: 'sign.err.notRsa',
  [signMessages.idExpired]: 'sign.err.expired',
  [signMessages.encrypted]: 'sign.err.encrypted',
  [signMessages.placeholderNotFound]: 'sign.err.placeholderNotFound',
  [signMessages.placeholderTooSmall]: 'sign.err.placeholderTooSmall',
  [signMessages.signatureTooLarge]: 'sign.err.tooLarge',
  [signMessages.notCms]: 'sig.err.notCms',
  [signMessages.noSignerInfo]: 'sig.err.noSignerInfo',
  [signMessages.unsupportedDigest]: 'sig.err.digest',
  [signMessages.noSignedAttributes]: 'sig.err.noAttributes',
  [signMessages.unsupportedSignature]: 'sig.err.algorithm',
  [signMessages.byteRange]: 'sig.err.byteRange',
};

/** The dictionary key of a signing or verification failure text, or null for any other text. */
export function signMessageKey(message: string): string | null {
  return keys[message] ?? null;
}
