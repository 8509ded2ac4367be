export * from './local';
export * from './idb';
export * from './bytes';
export * from './drafts';
export * from './handles';
export * from './cleanup';
