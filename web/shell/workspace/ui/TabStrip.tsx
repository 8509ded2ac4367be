/** The tab strip: Home, the tabs with their group chips, and the "+" menu. */
import { Fragment, useEffect, useRef } from 'react';
import { useT } from '../../i18n';
import { requestCloseTab } from '../../session/commands';
import { openRecent } from '../../session/open';
import { useSessionStore } from '../../session/store';
import { useAppStore } from '../../state/store';
import type { GroupRecord, TabRecord } from '../../state/types';
import {
  activateTab,
  closeSeveral,
  createGroup,
  moveToGroup,
  removeFromGroup,
  toggleGroupCollapsed,
  ungroup,
} from '../actions';
import { commandEnabled, runCommand } from '../commands';
import { ACCENT_COLORS } from '../catalog';
import { Icon } from './icons';
import { MenuButton, MenuPopup, useContextMenu, type MenuEntry } from './Menu';
import { hintOf, withHint } from './hooks';

export function TabStrip() {
  const t = useT();
  const tabs = useAppStore((s) => s.tabs);
  const groups = useAppStore((s) => s.groups);
  const activeId = useAppStore((s) => s.activeId);
  const recents = useAppStore((s) => s.recents);
  const strip = useRef<HTMLDivElement>(null);
  // Keep the active tab in view when it changes. Done in the next frame: scrolling into view lays
  // the window out at once, and a tab just opened should not hold up its document's opening.
  useEffect(() => {
    const frame = requestAnimationFrame(() =>
      strip.current?.querySelector('[role=tab][aria-selected=true]')?.scrollIntoView({ block: 'nearest', inline: 'nearest' }),
    );
    return () => cancelAnimationFrame(frame);
  }, [activeId, tabs.length]);
  if (tabs.length === 0) return null;
  const seen = new Set<string>();
  return (
    <div className="ws-tabstrip" data-testid="tab-strip">
      <button
        type="button"
        className="ws-tab-home"
        aria-label={t('tab.home')}
        title={withHint(t('tab.home'), hintOf('goHome'))}
        aria-pressed={activeId === null}
        data-testid="tab-home"
        onClick={() => activateTab(null)}
      >
        <Icon name="home" />
      </button>
      <div ref={strip} className="ws-tabs" role="tablist">
        {tabs.map((tab) => {
          const group = tab.groupId ? groups.find((g) => g.id === tab.groupId) : undefined;
          const chip = group && !seen.has(group.id);
          if (group) seen.add(group.id);
          return (
            <Fragment key={tab.id}>
              {chip && <GroupChip group={group} />}
              {!(group && group.collapsed) && <Tab tab={tab} group={group} active={tab.id === activeId} />}
            </Fragment>
          );
        })}
      </div>
      <MenuButton
        label={t('tab.new')}
        className="ws-icon-btn ws-tab-new"
        testId="tab-new"
        entries={() => {
          const newest = recents.slice(0, 5);
          const entries: MenuEntry[] = [
            { id: 'blank', label: t('tab.blank'), hint: hintOf('newBlank'), disabled: !commandEnabled('newBlank'), onSelect: () => runCommand('newBlank') },
            { id: 'open', label: t('action.openFile'), hint: hintOf('openFile'), onSelect: () => runCommand('openFile') },
            { id: 'window', label: t('window.new'), hint: hintOf('newWindow'), onSelect: () => runCommand('newWindow') },
            { kind: 'separator', id: 'sep' },
            { kind: 'header', id: 'recents', label: t('tab.recents') },
          ];
          if (newest.length === 0) entries.push({ id: 'none', label: t('tab.noRecents'), disabled: true, onSelect: () => undefined });
          for (const r of newest) entries.push({ id: `recent-${r.id}`, label: r.name, onSelect: () => openRecent(r.id) });
          return entries;
        }}
      >
        <Icon name="plus" />
      </MenuButton>
    </div>
  );
}

function GroupChip({ group }: { group: GroupRecord }) {
  const t = useT();
  const setUi = useAppStore((s) => s.setUi);
  const menu = useContextMenu();
  return (
    <>
      <button
        type="button"
        className="ws-group-chip"
        style={{ ['--group-color' as string]: ACCENT_COLORS[group.color] }}
        aria-expanded={!group.collapsed}
        data-group={group.id}
        data-testid="group-chip"
        onClick={() => toggleGroupCollapsed(group.id)}
        onContextMenu={(e) => menu.openAt(e)}
        onKeyDown={(e) => {
          if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) menu.openAt(e as never, true);
        }}
      >
        <span className="ws-group-dot" />
        <span className="ws-group-name">
          <bdi>{group.name}</bdi>
        </span>
      </button>
      {menu.anchor && (
        <MenuPopup
          label={group.name}
          anchor={menu.anchor}
          onClose={menu.close}
          testId="group-menu"
          entries={[
            { id: 'rename', label: t('group.rename'), onSelect: () => setUi({ renameGroupId: group.id }) },
            { id: 'ungroup', label: t('group.ungroup'), onSelect: () => ungroup(group.id) },
            { id: 'close', label: t('group.close'), onSelect: () => closeSeveral('group', group.id) },
          ]}
        />
      )}
    </>
  );
}

function Tab({ tab, group, active }: { tab: TabRecord; group?: GroupRecord; active: boolean }) {
  const t = useT();
  const dirty = useSessionStore((s) => (tab.fileId ? s.sessions[tab.fileId]?.dirty === true : false));
  const groups = useAppStore((s) => s.groups);
  const menu = useContextMenu();
  const others = groups.filter((g) => g.id !== tab.groupId);
  const entries: MenuEntry[] = [
    { id: 'close', label: t('tab.close'), hint: hintOf('closeActive'), onSelect: () => requestCloseTab(tab.id) },
    { id: 'closeOthers', label: t('tab.closeOthers'), onSelect: () => closeSeveral('others', tab.id) },
    { id: 'closeBefore', label: t('tab.closeBefore'), onSelect: () => closeSeveral('before', tab.id) },
    { id: 'closeAfter', label: t('tab.closeAfter'), onSelect: () => closeSeveral('after', tab.id) },
    { kind: 'separator', id: 'sep' },
    {
      id: 'newGroup',
      label: t('tab.addToNewGroup'),
      onSelect: () => void createGroup(tab.id, t('group.new')),
    },
  ];
  if (others.length > 0) {
    entries.push({ kind: 'header', id: 'moveHeader', label: t('tab.moveToGroup') });
    for (const g of others) entries.push({ id: `move-${g.id}`, label: g.name, onSelect: () => moveToGroup(tab.id, g.id) });
  }
  if (tab.groupId) entries.push({ id: 'ungroup', label: t('tab.removeFromGroup'), onSelect: () => removeFromGroup(tab.id) });

  return (
    <>
    <div
      role="tab"
      tabIndex={active ? 0 : -1}
      aria-selected={active}
      className={`ws-tab${active ? ' is-active' : ''}${dirty ? ' is-dirty' : ''}${group ? ' in-group' : ''}`}
      style={group ? { ['--group-color' as string]: ACCENT_COLORS[group.color] } : undefined}
      title={tab.title}
      data-tab={tab.id}
      data-testid="tab"
      onClick={() => activateTab(tab.id)}
      onMouseDown={(e) => {
        if (e.button === 1) e.preventDefault();
      }}
      onAuxClick={(e) => {
        if (e.button === 1) requestCloseTab(tab.id);
      }}
      onContextMenu={(e) => menu.openAt(e)}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget) return;
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          activateTab(tab.id);
        } else if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) {
          menu.openAt(e as never, true);
        } else if (e.key === 'ArrowRight' || e.key === 'ArrowLeft' || e.key === 'Home' || e.key === 'End') {
          const list = [...(e.currentTarget.parentElement?.querySelectorAll<HTMLElement>('[role=tab]') ?? [])];
          const i = list.indexOf(e.currentTarget);
          const rtl = document.documentElement.dir === 'rtl';
          const forward = (e.key === 'ArrowRight') !== rtl;
          const next =
            e.key === 'Home' ? list[0] : e.key === 'End' ? list[list.length - 1] : list[(i + (forward ? 1 : -1) + list.length) % list.length];
          e.preventDefault();
          next?.focus();
        }
      }}
    >
      <Icon name="file" size={14} />
      <span className="ws-tab-title">
        <bdi>{tab.title}</bdi>
      </span>
      {dirty && <span className="ws-tab-dirty" aria-label={t('save.unsaved')} />}
      <button
        type="button"
        className="ws-tab-close"
        aria-label={`${t('tab.close')} ${tab.title}`}
        title={withHint(t('tab.close'), hintOf('closeActive'))}
        tabIndex={-1}
        onClick={(e) => {
          e.stopPropagation();
          requestCloseTab(tab.id);
        }}
      >
        <Icon name="close" size={12} />
      </button>
    </div>
    {menu.anchor && <MenuPopup label={tab.title} anchor={menu.anchor} onClose={menu.close} testId="tab-menu" entries={entries} />}
    </>
  );
}
