import { useSyncExternalStore } from 'react';
import { hostPlatform } from '../../../platform/hostBridge';
import { extensionsVersion, type CommandName } from '../extensions';
import { shortcutOf } from '../commands';
import { formatShortcut } from '../shortcuts';

export const isMac = () => hostPlatform() === 'mac';

// The shortcut table changes only when a feature plugs in or out: hints are formatted once per change.
const hints = new Map<string, string | undefined>();
let hintsVersion = -1;

/** The shortcut hint of a command in this platform's notation. */
export function hintOf(command: CommandName, arg?: unknown): string | undefined {
  if (hintsVersion !== extensionsVersion()) {
    hints.clear();
    hintsVersion = extensionsVersion();
  }
  const key = `${command}\u0000${String(arg)}`;
  if (!hints.has(key)) {
    const name = shortcutOf(command, arg, isMac());
    hints.set(key, name ? formatShortcut(name, isMac()) : undefined);
  }
  return hints.get(key);
}

/**
 * A control's tooltip with its shortcut: "Zoom In (Ctrl+=)". The shortcut is isolated left to right
 * so that a right-to-left label does not turn "Ctrl+," into ",+Ctrl".
 */
export function withHint(label: string, hint: string | undefined): string {
  return hint ? `${label} (\u2066${hint}\u2069)` : label;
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
