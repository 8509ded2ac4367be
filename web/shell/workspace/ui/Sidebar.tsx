/** The sidebar: the document's navigation panes, or on the home screen the library and locations. */
import { useT } from '../../i18n';
import { useAppStore } from '../../state/store';
import type { HomeSection, NavPaneId, TabRecord } from '../../state/types';
import { updateTab } from '../actions';
import { homeSectionOf, paneOf, useExtensions } from '../extensions';
import { commandEnabled, runCommand } from '../commands';
import { NAV_PANES } from '../catalog';
import { AreaBoundary } from './AreaBoundary';
import { Icon } from './icons';
import { shownSection } from './Home';

const PANE_ICONS: Record<string, string> = {
  thumbnails: 'organize', bookmarks: 'read', comments: 'comment', attachments: 'file',
  forms: 'form', search: 'search', layers: 'folder', signatures: 'pen',
};

export function Sidebar({ tab }: { tab: TabRecord | null }) {
  const open = useAppStore((s) => s.sidebarOpen);
  return (
    <aside className={`ws-sidebar${open ? '' : ' is-closed'}`} aria-hidden={!open} data-testid="sidebar" inert={!open}>
      {tab ? <DocumentPanes tab={tab} /> : <HomeNav />}
    </aside>
  );
}

function DocumentPanes({ tab }: { tab: TabRecord }) {
  const t = useT();
  useExtensions();
  const Pane = paneOf(tab.navPane);
  return (
    <nav className="ws-panes" aria-label={t('pane.navigation')}>
      <div className="ws-pane-switcher" role="tablist" aria-label={t('pane.navigation')}>
        {NAV_PANES.map((pane) => (
          <button
            key={pane}
            type="button"
            role="tab"
            className="ws-icon-btn"
            aria-selected={tab.navPane === pane}
            aria-label={t(`pane.${pane}`)}
            title={t(`pane.${pane}`)}
            disabled={!paneOf(pane)}
            onClick={() => updateTab(tab.id, { navPane: pane as NavPaneId })}
          >
            <Icon name={PANE_ICONS[pane]} />
          </button>
        ))}
      </div>
      <div className="ws-pane" role="tabpanel" aria-label={t(`pane.${tab.navPane}`)}>
        <h2 className="ws-pane-title">{t(`pane.${tab.navPane}`)}</h2>
        <AreaBoundary area="pane" resetKey={`${tab.id}:${tab.navPane}`}>
          {Pane && <Pane tab={tab} />}
        </AreaBoundary>
      </div>
    </nav>
  );
}

function HomeNav() {
  const t = useT();
  useExtensions();
  const section = shownSection(useAppStore((s) => s.homeSection));
  const recents = useAppStore((s) => s.recents);
  const setUi = useAppStore((s) => s.setUi);
  const starred = recents.filter((r) => r.starred).length;
  const item = (id: HomeSection, label: string, icon: string, count = 0) => {
    const available = id === 'recent' || id === 'starred' || homeSectionOf(id) !== undefined;
    return (
      <li key={id}>
        <button
          type="button"
          className="ws-nav-item"
          aria-current={section === id ? 'page' : undefined}
          disabled={!available}
          data-section={id}
          onClick={() => setUi({ homeSection: id })}
        >
          <Icon name={icon} />
          <span className="ws-nav-label">{label}</span>
          {count > 0 && <span className="ws-nav-count">{count}</span>}
        </button>
      </li>
    );
  };
  return (
    <nav className="ws-home-nav" aria-label={t('home.title')}>
      <h2 className="ws-nav-heading">{t('home.library')}</h2>
      <ul>
        {item('recent', t('home.recent'), 'clock', recents.length)}
        {item('starred', t('home.starred'), 'star', starred)}
      </ul>
      <h2 className="ws-nav-heading">{t('home.locations')}</h2>
      <ul>
        {item('cloud', t('home.cloud'), 'cloud')}
        {item('shared', t('home.shared'), 'people')}
        {item('agreements', t('esign.agreements'), 'pen')}
        {item('trash', t('home.trash'), 'trash')}
      </ul>
      <div className="ws-nav-bottom">
        <button type="button" className="ws-nav-item" disabled={!commandEnabled('openAccount')} onClick={() => runCommand('openAccount')}>
          <Icon name="user" />
          <span className="ws-nav-label">{t('acct.title')}</span>
        </button>
        <button type="button" className="ws-nav-item" data-testid="sidebar-settings" onClick={() => runCommand('openPrefs')}>
          <Icon name="gear" />
          <span className="ws-nav-label">{t('prefs.title')}</span>
        </button>
      </div>
    </nav>
  );
}
