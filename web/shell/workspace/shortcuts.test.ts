import { describe, expect, it, vi } from 'vitest';
import { formatShortcut, handleShortcut, keyName, type Binding, type KeyLike } from './shortcuts';

const press = (code: string, key: string, mods: Partial<KeyLike> = {}): KeyLike => ({
  code,
  key,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('key names', () => {
  it.each([
    [press('KeyK', 'k', { ctrlKey: true }), false, 'mod+k'],
    // physical key: an Arabic layout types "ن" on KeyK
    [press('KeyK', 'ن', { ctrlKey: true }), false, 'mod+k'],
    [press('KeyZ', 'Z', { ctrlKey: true, shiftKey: true }), false, 'mod+shift+z'],
    [press('Digit3', '#', { ctrlKey: true, shiftKey: true }), false, 'mod+shift+3'],
    [press('Comma', ',', { ctrlKey: true }), false, 'mod+,'],
    [press('Equal', '+', { ctrlKey: true, shiftKey: true }), false, 'mod+shift+='],
    [press('Minus', '-', { ctrlKey: true }), false, 'mod+-'],
    [press('KeyS', 's', { ctrlKey: true, altKey: true }), false, 'mod+alt+s'],
    [press('Delete', 'Delete'), false, 'delete'],
    [press('Escape', 'Escape'), false, 'escape'],
    // macOS: Command is mod, Control is its own modifier
    [press('KeyF', 'f', { metaKey: true, ctrlKey: true }), true, 'mod+ctrl+f'],
    [press('KeyK', 'k', { ctrlKey: true }), true, 'ctrl+k'],
    // elsewhere the Windows key is not mod
    [press('KeyK', 'k', { metaKey: true }), false, 'k'],
  ] as const)('%# → %s', (event, mac, expected) => {
    expect(keyName(event, mac)).toBe(expected);
  });
});

describe('shortcut hints', () => {
  it.each([
    ['mod+shift+n', 'Ctrl+Shift+N', '⇧⌘N'],
    ['mod+,', 'Ctrl+,', '⌘,'],
    ['mod+=', 'Ctrl++', '⌘+'],
    ['mod+shift+-', 'Ctrl+Shift+−', '⇧⌘−'],
    ['mod+alt+s', 'Ctrl+Alt+S', '⌥⌘S'],
    ['mod+ctrl+f', 'Ctrl+Ctrl+F', '⌃⌘F'],
    ['mod+1', 'Ctrl+1', '⌘1'],
  ])('%s → %s / %s', (name, pc, mac) => {
    expect(formatShortcut(name, false)).toBe(pc);
    expect(formatShortcut(name, true)).toBe(mac);
  });
});

describe('dispatch', () => {
  const field = { tagName: 'INPUT', type: 'text', isContentEditable: false };
  const button = { tagName: 'BUTTON', isContentEditable: false };
  const table: Record<string, Binding> = {
    'mod+z': { command: 'undo' },
    'mod+y': { command: 'redo' },
    'mod+k': { command: 'openPalette' },
    'mod+2': { command: 'setMode', arg: 'comment' },
    delete: { command: 'deleteSelection' },
    escape: { command: 'deselect' },
  };
  const run = (event: KeyLike, target: unknown, answer?: boolean) => {
    const dispatch = vi.fn(() => answer);
    const preventDefault = vi.fn();
    handleShortcut({ ...event, target: target as EventTarget, preventDefault }, false, (name) => table[name], dispatch);
    return { ran: dispatch.mock.calls.map((c) => (c as unknown[])[0]), prevented: preventDefault.mock.calls.length > 0 };
  };

  it.each([
    ['mod+Z outside a field undoes', press('KeyZ', 'z', { ctrlKey: true }), button, [{ command: 'undo' }], true],
    ['mod+Z in a text field is left to the field', press('KeyZ', 'z', { ctrlKey: true }), field, [], false],
    ['mod+Y in a text field is left to the field', press('KeyY', 'y', { ctrlKey: true }), field, [], false],
    ['Delete in a text field is left to the field', press('Delete', 'Delete'), field, [], false],
    ['mod+K in a text field still opens the palette', press('KeyK', 'k', { ctrlKey: true }), field, [{ command: 'openPalette' }], true],
    ['mod+2 switches to the second mode', press('Digit2', '2', { ctrlKey: true }), button, [{ command: 'setMode', arg: 'comment' }], true],
    ['an unbound key does nothing', press('KeyQ', 'q', { ctrlKey: true }), button, [], false],
  ] as const)('%s', (_name, event, target, ran, prevented) => {
    expect(run(event, target)).toEqual({ ran, prevented });
  });

  it('Escape runs deselect but is not consumed when the command answers false', () => {
    expect(run(press('Escape', 'Escape'), button, false)).toEqual({ ran: [{ command: 'deselect' }], prevented: false });
  });
});
