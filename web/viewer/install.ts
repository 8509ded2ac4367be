/**
 * Plugs the page view into the workspace: the document body of a tab, the navigation panes it
 * owns, the view commands and the search-hit overlay.
 */
import { ensureDocument } from '../engine/view/registry';
import { registerDictionary } from '../shell/i18n';
import { useAppStore } from '../shell/state/store';
import type { FitMode, SpreadMode } from '../shell/state/types';
import { activeTab } from '../shell/workspace/actions';
import { provideCommand, registerBody, registerPane } from '../shell/workspace/extensions';
import { installBackgroundRelease } from './backgroundRelease';
import { installFirstDrawing } from './firstDraw';
import { registerPageOverlay } from './overlays';
import { AttachmentsPane, BookmarksPane, LayersPane, ThumbnailsPane } from './panes';
import { PageView } from './PageView';
import { followReadingState, toggleReadAloud } from './readAloud';
import { SearchHitLayer } from './search/SearchHitLayer';
import viewTexts from './view.dict';
import viewerTexts from './viewer.dict';
import {
  firstPage,
  lastPage,
  nextPage,
  openProperties,
  prevPage,
  rotateBy,
  setFit,
  setSpread,
  setZoom,
  startSlideShow,
  toggleCover,
  toggleFullScreen,
  zoomIn,
  zoomOut,
} from './viewCommands';

let installed = false;

/** On the active tab. */
function onTab(action: (tabId: string) => void): () => void {
  return () => {
    const tab = activeTab();
    if (tab?.fileId) action(tab.id);
  };
}

export function installViewer(): void {
  if (installed) return;
  installed = true;
  registerDictionary(viewTexts);
  registerDictionary(viewerTexts);
  registerBody('page', PageView);
  installFirstDrawing();
  installBackgroundRelease();
  // The active tab's document starts opening the moment the tab becomes active, not once the
  // workspace has rendered the tab's view.
  useAppStore.subscribe((s, prev) => {
    if (s.activeId === prev.activeId) return;
    const fileId = s.tabs.find((t) => t.id === s.activeId)?.fileId;
    if (fileId) ensureDocument(fileId);
  });
  followReadingState();
  registerPane('thumbnails', ThumbnailsPane);
  registerPane('bookmarks', BookmarksPane);
  registerPane('attachments', AttachmentsPane);
  registerPane('layers', LayersPane);
  // Search hits sit between the canvas and the text layer.
  registerPageOverlay({ id: 'search', component: SearchHitLayer, layer: 'belowText' });

  const tab = { needsTab: true };
  provideCommand(
    'zoom',
    (arg) =>
      onTab((id) => {
        if (arg === 'in') zoomIn(id);
        else if (arg === 'out') zoomOut(id);
        else if (arg === 'actual') setZoom(id, 1);
        else if (typeof arg === 'number') setZoom(id, arg);
      })(),
    { ...tab, keys: [{ key: 'mod+=', arg: 'in' }, { key: 'mod+-', arg: 'out' }, { key: 'mod+0', arg: 'actual' }] },
  );
  provideCommand('fit', (arg) => onTab((id) => setFit(id, (arg ?? 'auto') as FitMode))(), tab);
  provideCommand('prevPage', onTab(prevPage), tab);
  provideCommand('nextPage', onTab(nextPage), tab);
  provideCommand('firstPage', onTab(firstPage), tab);
  provideCommand('lastPage', onTab(lastPage), tab);
  provideCommand('rotateLeft', onTab((id) => rotateBy(id, -90)), { ...tab, keys: ['mod+shift+-'] });
  provideCommand('rotateRight', onTab((id) => rotateBy(id, 90)), { ...tab, keys: ['mod+shift+='] });
  provideCommand('setSpread', (arg) => onTab((id) => setSpread(id, (arg === 'double' ? 'double' : 'single') as SpreadMode))(), tab);
  provideCommand('toggleCover', onTab(toggleCover), tab);
  provideCommand('slideshow', onTab(startSlideShow), { ...tab, keys: ['mod+alt+p'] });
  // mod+Ctrl+F exists only on macOS, where mod is Command; Windows and Linux use F11.
  provideCommand('fullScreen', () => toggleFullScreen(), { ...tab, keys: ['mod+ctrl+f', 'f11'] });
  provideCommand('toggleReadAloud', onTab(toggleReadAloud), tab);
  provideCommand('properties', onTab(() => openProperties()), { ...tab, keys: ['mod+d'] });
}
