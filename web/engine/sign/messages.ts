/**
 * Fixed English texts of Digital IDs, signing and verification. They travel as error messages; the
 * interface shows them in its own language through its dictionary (keys in the sign folder).
 */
export const signMessages = {
  wrongIdPassword: 'Wrong password or unsupported Digital ID file.',
  noKeyOrCertificate: 'The Digital ID has no private key or certificate.',
  notRsa: 'Only Digital IDs with an RSA key can sign.',
  idExpired: 'This Digital ID has expired or is not valid yet.',
  placeholderNotFound: 'Signature placeholder not found.',
  placeholderTooSmall: 'Signature placeholder too small.',
  signatureTooLarge: 'Signature is too large for the placeholder.',
  encrypted: 'Password-protected documents cannot be signed. Remove the password first.',
  noSignerInfo: 'No signer information.',
  unsupportedDigest: 'Unsupported digest algorithm.',
  noSignedAttributes: 'Signatures without signed attributes are not supported.',
  unsupportedSignature: 'Unsupported signature algorithm.',
  notCms: 'The signature is not a valid PKCS#7 / CMS structure.',
  byteRange: 'The signature has no valid byte range.',
} as const;
