/**
 * Keyboard shortcuts. A key press is named by its modifiers in the order mod, ctrl (macOS only),
 * alt, shift, then the key: letters and digits by their physical key, Comma/Equal/Minus as
 * ",", "=", "-", any other key by its lower-cased key value. "mod" is Command on macOS and Ctrl
 * elsewhere.
 */

import type { CommandName } from './extensions';

export interface KeyLike {
  code: string;
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const NAMED_CODES: Record<string, string> = { Comma: ',', Equal: '=', Minus: '-' };

/** The name of a key press, such as "mod+shift+z", "mod+1" or "escape". */
export function keyName(e: KeyLike, mac: boolean): string {
  let key: string;
  if (/^Key[A-Z]$/.test(e.code)) key = e.code.slice(3).toLowerCase();
  else if (/^Digit[0-9]$/.test(e.code)) key = e.code.slice(5);
  else if (NAMED_CODES[e.code]) key = NAMED_CODES[e.code];
  else key = e.key.toLowerCase();
  const parts: string[] = [];
  if (mac ? e.metaKey : e.ctrlKey) parts.push('mod');
  if (mac && e.ctrlKey) parts.push('ctrl');
  if (e.altKey) parts.push('alt');
  if (e.shiftKey) parts.push('shift');
  parts.push(key);
  return parts.join('+');
}

export interface Binding {
  command: CommandName;
  arg?: unknown;
}

const MAC_SYMBOLS: Record<string, string> = { mod: '⌘', ctrl: '⌃', alt: '⌥', shift: '⇧' };
const PC_WORDS: Record<string, string> = { mod: 'Ctrl', ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift' };
const KEY_GLYPHS: Record<string, string> = { '=': '+', '-': '−', ',': ',' };

/** "mod+shift+n" → "Ctrl+Shift+N" on Windows and Linux, "⇧⌘N" on macOS. */
export function formatShortcut(name: string, mac: boolean): string {
  const parts = name.split('+');
  // "mod+shift+=" splits into [..., '', ''] when the key itself is "+"; keys here never are.
  const key = parts.pop()!;
  const shown = KEY_GLYPHS[key] ?? (key.length === 1 ? key.toUpperCase() : key[0].toUpperCase() + key.slice(1));
  if (mac) {
    const order = ['ctrl', 'alt', 'shift', 'mod'];
    return order.filter((m) => parts.includes(m)).map((m) => MAC_SYMBOLS[m]).join('') + shown;
  }
  return [...parts.map((m) => PC_WORDS[m]), shown].join('+');
}

/** Whether the element takes typed text itself (text fields, text areas, selects, editable content). */
export function isEditable(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const el = target as HTMLElement;
  const tag = el.tagName.toLowerCase();
  if (tag === 'textarea' || tag === 'select') return true;
  if (tag === 'input') {
    const type = ((el as HTMLInputElement).type || 'text').toLowerCase();
    return !['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset', 'image'].includes(type);
  }
  return el.isContentEditable === true;
}

export type Dispatch = (binding: Binding) => boolean | void;

/**
 * Handles one key press: finds its binding and runs it, then prevents the browser's own handling
 * unless the command answers false. Keys without mod, and the undo and redo keys, are left to
 * editable elements.
 */
export function handleShortcut(
  e: KeyLike & { target: EventTarget | null; preventDefault(): void },
  mac: boolean,
  lookup: (name: string) => Binding | undefined,
  dispatch: Dispatch,
): boolean {
  const name = keyName(e, mac);
  const binding = lookup(name);
  if (!binding) return false;
  const editable = isEditable(e.target);
  if (editable && (!name.startsWith('mod+') || binding.command === 'undo' || binding.command === 'redo')) return false;
  const answer = dispatch(binding);
  if (answer !== false) e.preventDefault();
  return true;
}
