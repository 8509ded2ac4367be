import { useEffect } from 'react';
import { fetchLaunchFiles } from '../platform/fileAccess';
import { isDesktopShell, onLaunchFiles } from '../platform/hostBridge';
import { openLaunchFiles } from './session';
import { useLanguage } from './i18n';
import { useAppStore } from './state/store';
import { consumeAgreementParam } from './workspace/agreementLink';
import { publicRoute } from './workspace/publicRoute';
import { homeSectionOf, publicPageOf, useExtensions } from './workspace/extensions';
import { Workspace } from './workspace/Workspace';

let started = false;

/** Opens the files the desktop host has waiting for this window, each in a tab. */
function takeLaunchFiles(): void {
  fetchLaunchFiles()
    .then((items) => openLaunchFiles(items))
    .catch((err) => console.warn('launch files unavailable', err));
}

/**
 * First display of the workspace: an agreement link shows the Agreements section, and the desktop
 * host is asked for the files the program was launched with, which open in tabs; files a later
 * launch hands over open the same way.
 */
function startOnce(): void {
  if (started) return;
  started = true;
  if (consumeAgreementParam(window.location, (url) => window.history.replaceState(window.history.state, '', url)) !== null)
    if (homeSectionOf('agreements')) useAppStore.setState({ homeSection: 'agreements', activeId: null });
  onLaunchFiles(takeLaunchFiles);
  takeLaunchFiles();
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
