/** The View Options menu and the Read Aloud button beside it. */
import { useT } from '../shell/i18n';
import { useAppStore } from '../shell/state/store';
import type { TabRecord } from '../shell/state/types';
import { MenuButton, type MenuEntry } from '../shell/workspace/ui/Menu';
import { hintOf } from '../shell/workspace/ui/hooks';
import { toggleReadAloud } from './readAloud';
import { openProperties, rotateBy, setSpread, startSlideShow, toggleCover, toggleFullScreen } from './viewCommands';

export function ViewMenu({ tab }: { tab: TabRecord }) {
  const t = useT();
  const readingTheme = useAppStore((s) => s.readingTheme);
  const reading = useAppStore((s) => s.readingAloudTabId === tab.id);
  const setPref = useAppStore((s) => s.setPref);
  const entries = (): MenuEntry[] => [
    { kind: 'header', id: 'layout', label: t('view.layout') },
    { id: 'single', label: t('view.singlePage'), checked: tab.spread === 'single', onSelect: () => setSpread(tab.id, 'single') },
    { id: 'double', label: t('view.twoPages'), checked: tab.spread === 'double', onSelect: () => setSpread(tab.id, 'double') },
    // The setting shows as it stands even while it cannot change (one page per row): two-page view
    // then opens as the greyed check said, page 1 alone when it is on.
    { id: 'cover', label: t('view.cover'), checked: tab.cover, disabled: tab.spread !== 'double', onSelect: () => toggleCover(tab.id) },
    { kind: 'separator', id: 's1' },
    { id: 'rotateLeft', label: t('view.rotateLeft'), hint: hintOf('rotateLeft'), onSelect: () => rotateBy(tab.id, -90) },
    { id: 'rotateRight', label: t('view.rotateRight'), hint: hintOf('rotateRight'), onSelect: () => rotateBy(tab.id, 90) },
    { kind: 'separator', id: 's2' },
    { kind: 'header', id: 'theme', label: t('view.readingTheme') },
    { id: 'normal', label: t('view.themeNormal'), checked: readingTheme === 'normal', onSelect: () => setPref('readingTheme', 'normal') },
    { id: 'sepia', label: t('view.themeSepia'), checked: readingTheme === 'sepia', onSelect: () => setPref('readingTheme', 'sepia') },
    { id: 'night', label: t('view.themeNight'), checked: readingTheme === 'night', onSelect: () => setPref('readingTheme', 'night') },
    { kind: 'separator', id: 's3' },
    { id: 'slideshow', label: t('view.slideshow'), hint: hintOf('slideshow'), onSelect: () => startSlideShow(tab.id) },
    { id: 'fullscreen', label: t('view.fullScreen'), hint: hintOf('fullScreen'), onSelect: toggleFullScreen },
    { id: 'properties', label: t('view.properties'), hint: hintOf('properties'), onSelect: openProperties },
  ];
  return (
    <div className="pv-viewmenu">
      <button
        type="button"
        className={reading ? 'pv-tb-btn pv-read pv-read-on' : 'pv-tb-btn pv-read'}
        aria-pressed={reading}
        onClick={() => toggleReadAloud(tab.id)}
        data-testid="read-aloud"
      >
        {reading ? t('read.stop') : t('read.start')}
      </button>
      <MenuButton label={t('view.menu')} entries={entries} className="pv-tb-btn" testId="view-options">
        <svg width="16" height="16" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.8">
          <rect x="3" y="4" width="7" height="16" rx="1.5" />
          <rect x="14" y="4" width="7" height="16" rx="1.5" />
        </svg>
      </MenuButton>
    </div>
  );
}
