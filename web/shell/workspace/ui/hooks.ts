import { useSyncExternalStore } from 'react';
import { hostPlatform } from '../../../platform/hostBridge';
import { useAppStore } from '../../state/store';
import { useExtensions } from '../extensions';
import { commandEnabled } from '../commands';
import { formatShortcut, shortcutOf, type CommandName } from '../shortcuts';

export const isMac = () => hostPlatform() === 'mac';

// The shortcut table and the platform never change while the window runs: hints are formatted once.
const hints = new Map<string, string | undefined>();

/** The shortcut hint of a command in this platform's notation. */
export function hintOf(command: CommandName, arg?: unknown): string | undefined {
  const key = `${command}\u0000${String(arg)}`;
  if (!hints.has(key)) {
    const name = shortcutOf(command, arg);
    hints.set(key, name ? formatShortcut(name, isMac()) : undefined);
  }
  return hints.get(key);
}

/** Whether a command can act now; re-renders when the active tab or the provided features change. */
export function useCommandEnabled(command: CommandName): boolean {
  useExtensions();
  useAppStore((s) => s.activeId);
  return commandEnabled(command);
}

/** The current time, refreshed every minute (relative times of recent files). */
let minuteNow = Date.now();
const minuteListeners = new Set<() => void>();
let minuteTimer: ReturnType<typeof setInterval> | undefined;
export function useMinuteClock(): number {
  return useSyncExternalStore(
    (listener) => {
      minuteListeners.add(listener);
      minuteNow = Date.now();
      if (!minuteTimer)
        minuteTimer = setInterval(() => {
          minuteNow = Date.now();
          for (const l of minuteListeners) l();
        }, 60_000);
      return () => {
        minuteListeners.delete(listener);
        if (minuteListeners.size === 0 && minuteTimer) {
          clearInterval(minuteTimer);
          minuteTimer = undefined;
        }
      };
    },
    () => minuteNow,
  );
}
