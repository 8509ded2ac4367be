/**
 * Pop-up menus (button menus and context menus): arrow keys move and wrap, Enter or Space
 * chooses, Escape or a click outside closes and gives the focus back.
 */
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

export type MenuEntry =
  | {
      kind?: 'item';
      id: string;
      label: string;
      onSelect: () => void;
      disabled?: boolean;
      hint?: string;
      icon?: ReactNode;
      checked?: boolean;
      /** The menu stays open when this item is chosen (a check item among several, a filter). */
      keepOpen?: boolean;
    }
  | { kind: 'separator'; id: string }
  | { kind: 'header'; id: string; label: string };

export interface MenuAnchor {
  x: number;
  y: number;
  /** Right edge of the anchor, used to align the menu to the anchor's end in right-to-left. */
  right?: number;
}

export function MenuPopup({
  entries,
  anchor,
  onClose,
  label,
  testId,
}: {
  entries: MenuEntry[];
  anchor: MenuAnchor;
  onClose: (returnFocus: boolean) => void;
  label: string;
  testId?: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const items = entries.filter((e) => (e.kind ?? 'item') === 'item') as Extract<MenuEntry, { onSelect: unknown }>[];

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const rtl = document.documentElement.dir === 'rtl';
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    let left = rtl ? (anchor.right ?? anchor.x) - w : anchor.x;
    left = Math.max(4, Math.min(left, window.innerWidth - w - 4));
    let top = anchor.y;
    if (top + h > window.innerHeight - 4) top = Math.max(4, window.innerHeight - h - 4);
    // Shown at once (not on the next render), so the first item can take the focus now: a hidden
    // element cannot, and the menu's keys (Escape, arrows) would otherwise never reach it.
    el.style.left = `${left}px`;
    el.style.top = `${top}px`;
    el.style.visibility = 'visible';
    setPos({ left, top });
    const first = el.querySelector<HTMLElement>('[role^=menuitem]:not([aria-disabled=true])');
    first?.focus();
  }, [anchor]);

  useEffect(() => {
    const inside = (target: EventTarget | null) => !!ref.current && target instanceof Node && ref.current.contains(target);
    const down = (e: MouseEvent) => {
      if (!inside(e.target)) onClose(false);
    };
    const blur = () => onClose(false);
    // Escape closes the menu wherever the focus is; a shortcut pressed while it is open (the
    // command palette, say) closes it too and then runs, so no menu stays open under a dialog.
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        if (inside(e.target)) return;
        e.preventDefault();
        e.stopPropagation();
        onClose(true);
      } else if ((e.ctrlKey || e.metaKey) && !['Control', 'Meta', 'Shift', 'Alt'].includes(e.key)) onClose(false);
    };
    // The focus moving elsewhere (into a dialog, a text field) closes it as well.
    const focus = (e: FocusEvent) => {
      if (!inside(e.target)) onClose(false);
    };
    window.addEventListener('mousedown', down, true);
    window.addEventListener('keydown', key, true);
    window.addEventListener('focusin', focus);
    window.addEventListener('blur', blur);
    return () => {
      window.removeEventListener('mousedown', down, true);
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('focusin', focus);
      window.removeEventListener('blur', blur);
    };
  }, [onClose]);

  const move = (delta: number) => {
    const nodes = [...(ref.current?.querySelectorAll<HTMLElement>('[role^=menuitem]:not([aria-disabled=true])') ?? [])];
    if (nodes.length === 0) return;
    const i = nodes.indexOf(document.activeElement as HTMLElement);
    nodes[(i + delta + nodes.length) % nodes.length].focus();
  };

  return createPortal(
    <div
      ref={ref}
      className="ws-menu"
      role="menu"
      aria-label={label}
      data-testid={testId}
      style={pos ? { left: pos.left, top: pos.top } : { visibility: 'hidden', left: 0, top: 0 }}
      onKeyDown={(e) => {
        if (e.key === 'ArrowDown') move(1);
        else if (e.key === 'ArrowUp') move(-1);
        else if (e.key === 'Home') move(-1000);
        else if (e.key === 'Escape' || e.key === 'Tab') onClose(true);
        else return;
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      {entries.map((entry) => {
        if (entry.kind === 'separator') return <div key={entry.id} className="ws-menu-sep" role="separator" />;
        if (entry.kind === 'header')
          return (
            <div key={entry.id} className="ws-menu-header" role="presentation">
              {entry.label}
            </div>
          );
        const choose = () => {
          if (entry.disabled) return;
          if (!entry.keepOpen) onClose(true);
          entry.onSelect();
        };
        return (
          <div
            key={entry.id}
            role={entry.keepOpen ? 'menuitemcheckbox' : 'menuitem'}
            tabIndex={-1}
            className="ws-menu-item"
            aria-checked={entry.keepOpen ? !!entry.checked : undefined}
            aria-disabled={entry.disabled || undefined}
            data-id={entry.id}
            onClick={choose}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                choose();
              }
            }}
          >
            <span className="ws-menu-check">{entry.checked ? '✓' : entry.icon}</span>
            <span className="ws-menu-label">{entry.label}</span>
            {entry.hint && <span className="ws-menu-hint">{entry.hint}</span>}
          </div>
        );
      })}
      {items.length === 0 && <div className="ws-menu-header">—</div>}
    </div>,
    document.body,
  );
}

/** A button that opens a menu below itself. */
export function MenuButton({
  label,
  entries,
  children,
  className,
  testId,
  disabled,
  title,
}: {
  label: string;
  entries: () => MenuEntry[];
  children: ReactNode;
  className?: string;
  testId?: string;
  disabled?: boolean;
  title?: string;
}) {
  const button = useRef<HTMLButtonElement>(null);
  const [anchor, setAnchor] = useState<MenuAnchor | null>(null);
  const open = () => {
    const r = button.current!.getBoundingClientRect();
    setAnchor({ x: r.left, right: r.right, y: r.bottom + 4 });
  };
  return (
    <>
      <button
        ref={button}
        type="button"
        className={className ?? 'ws-btn'}
        aria-haspopup="menu"
        aria-expanded={anchor !== null}
        aria-label={label}
        title={title ?? label}
        data-testid={testId}
        disabled={disabled}
        onClick={() => (anchor ? setAnchor(null) : open())}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown') {
            e.preventDefault();
            open();
          }
        }}
      >
        {children}
      </button>
      {anchor && (
        <MenuPopup
          entries={entries()}
          anchor={anchor}
          label={label}
          testId={testId ? `${testId}-menu` : undefined}
          onClose={(returnFocus) => {
            setAnchor(null);
            if (returnFocus) button.current?.focus();
          }}
        />
      )}
    </>
  );
}

/** State for a context menu opened by right click or the context-menu key. */
export function useContextMenu() {
  const [anchor, setAnchor] = useState<MenuAnchor | null>(null);
  return {
    anchor,
    openAt: (e: { clientX: number; clientY: number; currentTarget: Element; preventDefault(): void }, fromKeyboard = false) => {
      e.preventDefault();
      if (fromKeyboard) {
        const r = e.currentTarget.getBoundingClientRect();
        setAnchor({ x: r.left, right: r.right, y: r.bottom + 2 });
      } else setAnchor({ x: e.clientX, right: e.clientX, y: e.clientY });
    },
    close: () => setAnchor(null),
  };
}
