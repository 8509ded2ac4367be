import { useEffect } from 'react';
import { fetchLaunchFile, isDesktopShell } from '../platform/hostBridge';
import { openLaunchFile } from './session';
import { useLanguage } from './i18n';
import { useAppStore } from './state/store';
import { consumeAgreementParam } from './workspace/agreementLink';
import { publicRoute } from './workspace/publicRoute';
import { homeSectionOf, publicPageOf, useExtensions } from './workspace/extensions';
import { Workspace } from './workspace/Workspace';

let started = false;

/**
 * First display of the workspace: an agreement link shows the Agreements section, and the desktop
 * host is asked for the launch file once per window, which opens in a tab.
 */
function startOnce(): void {
  if (started) return;
  started = true;
  if (consumeAgreementParam(window.location, (url) => window.history.replaceState(window.history.state, '', url)) !== null)
    if (homeSectionOf('agreements')) useAppStore.setState({ homeSection: 'agreements', activeId: null });
  fetchLaunchFile()
    .then((file) => openLaunchFile(file))
    .catch((err) => console.warn('launch file unavailable', err));
}

/** The application root of a window: a public page, or the workspace. */
export function App() {
  const lang = useLanguage();
  useExtensions();
  const route = typeof window === 'undefined' ? null : publicRoute(window.location.pathname);
  const Public = route ? publicPageOf(route.page) : undefined;
  useEffect(() => {
    if (!Public) startOnce();
  }, [Public]);
  return (
    <div className="ws-root" data-testid="start-page" lang={lang}>
      <span hidden data-testid="shell">
        {isDesktopShell() ? 'desktop' : 'web'}
      </span>
      {Public && route ? <Public token={route.token} /> : <Workspace />}
    </div>
  );
}
