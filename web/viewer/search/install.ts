/** Plugs find-in-document into the window: the Search pane and the find commands (mod+F, mod+G, mod+Shift+G). */
import { registerDictionary } from '../../shell/i18n';
import { useAppStore } from '../../shell/state/store';
import { provideCommand, registerPane } from '../../shell/workspace/extensions';
import { activeTab, updateTab } from '../../shell/workspace/actions';
import { installPageFontMeasure } from './pageFonts';
import { SearchPane, searchFieldId } from './SearchPane';
import { searchRunner } from './searchService';
import searchTexts from './search.dict';

/** Opens the sidebar on the tab's Search pane and selects the field's text on the next frame. */
export function openFind(tabId: string): void {
  useAppStore.getState().setPref('sidebarOpen', true);
  updateTab(tabId, { navPane: 'search' });
  requestAnimationFrame(() => {
    const field = document.getElementById(searchFieldId(tabId)) as HTMLInputElement | null;
    field?.focus();
    field?.select();
  });
}

let installed = false;

export function installSearch(): void {
  if (installed) return;
  installed = true;
  registerDictionary(searchTexts);
  installPageFontMeasure();
  registerPane('search', SearchPane);
  const onActiveTab = (action: (tabId: string) => void) => () => {
    const tab = activeTab();
    if (tab) action(tab.id);
  };
  provideCommand('find', onActiveTab(openFind), { needsTab: true, keys: ['mod+f'] });
  provideCommand('findNext', onActiveTab((id) => searchRunner.next(id)), { needsTab: true, keys: ['mod+g'] });
  provideCommand('findPrev', onActiveTab((id) => searchRunner.previous(id)), { needsTab: true, keys: ['mod+shift+g'] });
}
