/**
 * Digital IDs and digital signatures: creating, opening and packing IDs, signing a PDF and verifying
 * the signatures of one. Pure code over bytes (runs in Node for tests); the interface lives in
 * modes/protect/sign.
 */
export { createDigitalId, openDigitalId, idValidAt, ID_VALIDITY_MS, type OpenedId, type CreatedId } from './digitalId';
export { summarizeCertificate, type CertificateSummary } from './certificate';
export { signDocument, viewedSize, pdfDateUtc, CONTENTS_HEX_LENGTH, type SignOptions, type SignRect } from './signDocument';
export { verifySignatures, verifySignatureObject, readSignatureObjects, type VerificationResult, type SignatureObject } from './verify';
export { changesAfter, CHANGE_KINDS, type ChangeKind } from './revisions';
export { signMessages } from './messages';
