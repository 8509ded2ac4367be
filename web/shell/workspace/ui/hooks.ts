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

/**
 * The current time to the minute, for relative times of recent files. Every card shares one clock:
 * the subscribe function is the same on every render and never changes the value, so a card that
 * subscribes does not re-render the others (a value changed inside subscribe made each new card
 * re-render every card before it, which with a full recent list exceeded React's update depth).
 * The snapshot only changes at a minute boundary; the timer wakes the cards there.
 */
const MINUTE = 60_000;
const minuteListeners = new Set<() => void>();
let minuteTimer: ReturnType<typeof setTimeout> | undefined;
const currentMinute = () => Math.floor(Date.now() / MINUTE) * MINUTE;
function tickMinute(): void {
  minuteTimer = setTimeout(tickMinute, MINUTE - (Date.now() % MINUTE) + 5);
  for (const l of minuteListeners) l();
}
function subscribeMinute(listener: () => void): () => void {
  minuteListeners.add(listener);
  if (!minuteTimer) minuteTimer = setTimeout(tickMinute, MINUTE - (Date.now() % MINUTE) + 5);
  return () => {
    minuteListeners.delete(listener);
    if (minuteListeners.size === 0 && minuteTimer) {
      clearTimeout(minuteTimer);
      minuteTimer = undefined;
    }
  };
}
export function useMinuteClock(): number {
  return useSyncExternalStore(subscribeMinute, currentMinute, currentMinute);
}
