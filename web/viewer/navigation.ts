/**
 * `requestNavigation` is the one way to move a tab's page view. A request for a tab whose view is
 * not mounted is kept (the last one wins) and delivered when the view mounts.
 */
import type { NavigationRequest } from './layout';

export type { NavigationRequest } from './layout';
export type NavigationHandler = (request: NavigationRequest) => void;

const handlers = new Map<string, NavigationHandler>();
const pending = new Map<string, NavigationRequest>();

export function requestNavigation(tabId: string, request: NavigationRequest): void {
  const handler = handlers.get(tabId);
  if (handler) handler(request);
  else pending.set(tabId, request);
}

/** Registers the page view's handler; the returned function removes it if it is still registered. */
export function onNavigationRequest(tabId: string, handler: NavigationHandler): () => void {
  handlers.set(tabId, handler);
  return () => {
    if (handlers.get(tabId) === handler) handlers.delete(tabId);
  };
}

/** The request kept for a tab while its view was not mounted, removed as it is taken. */
export function takePendingNavigation(tabId: string): NavigationRequest | undefined {
  const request = pending.get(tabId);
  pending.delete(tabId);
  return request;
}
