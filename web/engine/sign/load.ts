/**
 * The signing code and its cryptography library (node-forge, the largest package of the
 * interface), loaded the first time an ID is made or opened, a document signed or its signatures
 * checked, instead of with the interface.
 */
export const loadSigning = () => import('./index');
