/**
 * The application's side of the desktop host. The host injects `window.__PAGORA_HOST__`
 * (before the page's own scripts) with an authenticated command channel; outside the host
 * the object is absent and every operation falls back to the browser.
 */

import { deployment } from '../deployment';

export interface HostChannel {
  /** Window label of this web view ("main", "main-<ms>", ...). */
  readonly label: string;
  /**
   * Runs a host command or service. Resolves with JSON, or an ArrayBuffer for raw byte answers;
   * rejects with the host's error text (the error's name tells kinds apart, e.g. "AbortError").
   * `data` carries raw bytes to the host (file contents).
   */
  invoke(command: string, args?: Record<string, unknown>, data?: Blob | ArrayBuffer | ArrayBufferView): Promise<unknown>;
}

/** Events between windows and from the host, injected beside the channel. */
export interface HostEvents {
  listen(event: string, handler: (message: { event: string; payload: unknown; source: string }) => void): () => void;
}

declare global {
  interface Window {
    __PAGORA_HOST__?: HostChannel;
    __PAGORA_EVENTS__?: HostEvents;
  }
}

export type HostPlatform = 'mac' | 'windows' | 'linux' | 'other';

function channel(): HostChannel | undefined {
  return typeof window === 'undefined' ? undefined : window.__PAGORA_HOST__;
}

export function isDesktopShell(): boolean {
  return channel() !== undefined;
}

export function hostPlatform(): HostPlatform {
  if (typeof navigator === 'undefined') return 'other';
  const ua = navigator.userAgent;
  if (/Mac|iPhone|iPad/i.test(ua)) return 'mac';
  if (/Windows/i.test(ua)) return 'windows';
  if (/Linux/i.test(ua)) return 'linux';
  return 'other';
}

export function titleBarStyle(): 'mac-native' | 'windows-custom' | 'none' {
  if (!isDesktopShell()) return 'none';
  const p = hostPlatform();
  if (p === 'mac') return 'mac-native';
  if (p === 'windows') return 'windows-custom';
  return 'none';
}

export function windowControl(action: string): void {
  const host = channel();
  if (!host) return;
  const command = action === 'minimize' ? 'window.minimize' : action === 'maximize' ? 'window.toggleMaximize' : 'window.close';
  host.invoke(command).catch(() => undefined);
}

export function startWindowDrag(): void {
  channel()?.invoke('window.startDragging').catch(() => undefined);
}

export function openNewWindow(): void {
  const host = channel();
  if (host) {
    host.invoke('webview.create', { label: `main-${Date.now()}`, url: '/' }).catch(() => undefined);
    return;
  }
  window.open(window.location.href, '_blank', 'noopener');
}

export function openExternalUrl(url: string): void {
  const host = channel();
  if (host) {
    host.invoke('opener.openUrl', { url }).catch(() => undefined);
    return;
  }
  window.location.href = url;
}

/** The PDF named on the command line, once per process; null outside the host or when there is none. */
export async function fetchLaunchFile(): Promise<File | null> {
  const host = channel();
  if (!host) return null;
  const name = await host.invoke('launch_file_name');
  if (typeof name !== 'string' || name === '') return null;
  const bytes = await host.invoke('take_launch_file');
  if (!(bytes instanceof ArrayBuffer)) return null;
  return new File([bytes], name, { type: 'application/pdf' });
}

/**
 * Calls `listener` whenever the host has more files for this window to open: a later launch of
 * the program (from the file manager or the command line) hands its files to the running window.
 * Returns the function that stops listening; outside the host nothing is ever called.
 */
export function onLaunchFiles(listener: () => void): () => void {
  const events = typeof window === 'undefined' ? undefined : window.__PAGORA_EVENTS__;
  return events ? events.listen('launch-files', () => listener()) : () => undefined;
}

function isLoopback(hostname: string): boolean {
  return hostname === 'localhost' || hostname === '[::1]' || /^127\./.test(hostname);
}

/** Origin for public links (shares, signing, phone capture). */
export function appOrigin(): string {
  if (typeof window === 'undefined') return deployment.publicOrigin;
  if (!isDesktopShell() || isLoopback(window.location.hostname)) return window.location.origin;
  return deployment.publicOrigin;
}
