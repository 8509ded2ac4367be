/**
 * The storage layer: the only code that touches local storage and IndexedDB.
 * - `local`: raw keys (`readLocal`/`writeLocal`), "pagora.locale", "pagora.tools", and `persisted`,
 *   the persisted-store wrapper (`memoryFallback: true` for "pagora.ai" and "pagora.cloudLinks").
 * - `idb`: the database "pagora" v4 and its five operations per store.
 * - `bytes`: `putFileBytes`, `getFileBytes`, `storeBytes` with the window's byte cache.
 * - `drafts`: `scheduleDraft`, `discardDraft`, `readDraft`, `installDraftFlush`.
 * - `handles`: `putHandle`, `getHandle`, `writeThroughHandle`, `registerHandleReviver`.
 * - `cleanup`: `installCleanup(store, onChange)` for the application root.
 */
export * from './local';
export * from './idb';
export * from './bytes';
export * from './drafts';
export * from './handles';
export * from './cleanup';
