/** The home screen: greeting and open area, recent and starred files, and the tools grid. */
import { formatBytes, formatRelativeTime, useLanguage, useT } from '../../i18n';
import { openRecent } from '../../session/open';
import { useAppStore } from '../../state/store';
import type { HomeSection, RecentEntry } from '../../state/types';
import { homeSectionOf, useExtensions } from '../extensions';
import { runCommand, runTool } from '../commands';
import { homeTools, toolAvailable } from '../toolRegistry';
import { Icon } from './icons';
import { MenuPopup, useContextMenu } from './Menu';
import { useMinuteClock } from './hooks';

/** The section shown: a location whose view is not part of this build shows the recent files. */
export function shownSection(section: HomeSection): HomeSection {
  if (section === 'recent' || section === 'starred' || homeSectionOf(section)) return section;
  return 'recent';
}

export function HomeScreen() {
  const t = useT();
  useExtensions();
  const section = shownSection(useAppStore((s) => s.homeSection));
  const recents = useAppStore((s) => s.recents);
  const dragging = useAppStore((s) => s.dragging);
  const Custom = section === 'recent' || section === 'starred' ? undefined : homeSectionOf(section);

  if (Custom) {
    return (
      <div className="ws-home" data-testid="home">
        <Custom />
      </div>
    );
  }
  const list = section === 'starred' ? recents.filter((r) => r.starred) : recents;
  return (
    <div className="ws-home" data-testid="home">
      {section === 'recent' && (
        <>
          <header className="ws-home-greeting">
            <h1>{t('home.greeting')}</h1>
            <p>{t('home.greetingSub')}</p>
          </header>
          <button
            type="button"
            className={`ws-drop-area${dragging ? ' is-active' : ''}`}
            data-testid="drop-area"
            onClick={() => runCommand('openFile')}
          >
            <Icon name="file" size={28} />
            <span className="ws-drop-title">{dragging ? t('home.dropActive') : t('home.dropTitle')}</span>
            <span className="ws-drop-sub">{t('home.dropSubtitle')}</span>
            <span className="ws-btn ws-btn-primary">{t('action.openFile')}</span>
          </button>
        </>
      )}
      <section className="ws-home-section" aria-label={t(section === 'starred' ? 'home.starred' : 'home.recent')}>
        <h2>{t(section === 'starred' ? 'home.starred' : 'home.recent')}</h2>
        {list.length === 0 ? (
          <div className="ws-empty" data-testid="recent-empty">
            <strong>{t(section === 'starred' ? 'home.starredEmpty' : 'home.recentEmpty')}</strong>
            <span>{t(section === 'starred' ? 'home.starredEmptyHint' : 'home.recentEmptyHint')}</span>
          </div>
        ) : (
          <ul className="ws-cards" data-testid="recent-list">
            {list.map((r) => (
              <RecentCard key={r.id} entry={r} />
            ))}
          </ul>
        )}
      </section>
      {section === 'recent' && (
        <section className="ws-home-section" aria-label={t('home.allTools')}>
          <h2>{t('home.allTools')}</h2>
          <ul className="ws-tools-grid" data-testid="home-tools">
            {homeTools().map((tool) => {
              const available = toolAvailable(tool, false);
              // An unavailable tile looks it, and a click still tells why instead of doing nothing.
              return (
                <li key={tool.id}>
                  <button
                    type="button"
                    className={`ws-tool-tile${available ? '' : ' is-later'}`}
                    data-tool={tool.id}
                    data-tint={tool.home?.tint}
                    aria-disabled={!available || undefined}
                    title={available ? undefined : t('tool.comingSoon')}
                    onClick={() => runTool(tool.id)}
                  >
                    <span className="ws-tool-icon">
                      <Icon name={tool.icon} size={20} />
                    </span>
                    <span className="ws-tool-text">
                      <span className="ws-tool-title">
                        {t(tool.label)}
                        {tool.ai && <span className="ws-badge">{t('home.aiBadge')}</span>}
                      </span>
                      <span className="ws-tool-desc">{t(tool.description)}</span>
                    </span>
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      )}
    </div>
  );
}

function RecentCard({ entry }: { entry: RecentEntry }) {
  const t = useT();
  const lang = useLanguage();
  const now = useMinuteClock();
  const toggleStar = useAppStore((s) => s.toggleStar);
  const removeRecent = useAppStore((s) => s.removeRecent);
  const menu = useContextMenu();
  const count = entry.pageCount ?? null;
  const page = entry.page ?? 1;
  const progress = count !== null && count > 1 && page > 1 ? (page - 1) / (count - 1) : null;
  return (
    <li className="ws-card">
      <button
        type="button"
        className="ws-card-open"
        data-testid="recent-card"
        onClick={() => openRecent(entry.id)}
        onContextMenu={(e) => menu.openAt(e)}
        onKeyDown={(e) => {
          if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) menu.openAt(e as never, true);
        }}
      >
        <span className="ws-card-thumb">
          {entry.thumb ? <img src={entry.thumb} alt="" /> : <span className="ws-card-placeholder" aria-hidden="true" />}
          <span className="ws-card-badge">PDF</span>
          {entry.starred && (
            <span className="ws-card-star" aria-label={t('home.starred')}>
              <Icon name="star" size={14} />
            </span>
          )}
          {progress !== null && (
            <span className="ws-card-progress">
              <span style={{ inlineSize: `${Math.min(100, progress * 100)}%` }} />
            </span>
          )}
        </span>
        <span className="ws-card-name">
          <bdi>{entry.name}</bdi>
        </span>
        <span className="ws-card-meta">
          {formatRelativeTime(Math.min(entry.openedAt, now), now, lang)} · <bdi>{formatBytes(entry.size, lang)}</bdi>
        </span>
        {count !== null && <span className="ws-card-meta">{t('home.pageOf', { page, count })}</span>}
      </button>
      {menu.anchor && (
        <MenuPopup
          label={entry.name}
          anchor={menu.anchor}
          onClose={menu.close}
          entries={[
            { id: 'open', label: t('action.open'), onSelect: () => openRecent(entry.id) },
            {
              id: 'star',
              label: t(entry.starred ? 'file.unstar' : 'file.star'),
              onSelect: () => toggleStar(entry.id),
            },
            { id: 'remove', label: t('file.removeRecent'), onSelect: () => removeRecent(entry.id) },
          ]}
        />
      )}
    </li>
  );
}
