export * from './types';
export * from './store';
export * from './selectors';
export * from './tabs';
export * from './toolStyles';
