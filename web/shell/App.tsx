import { useEffect } from 'react';
import { fetchLaunchFile, isDesktopShell } from '../platform/hostBridge';
import { openLaunchFile } from './session';
import { useLanguage } from './i18n';
import { useAppStore } from './state/store';
import { consumeAgreementParam } from './workspace/agreementLink';
import { bodyOf, useExtensions } from './workspace/extensions';
import { Workspace } from './workspace/Workspace';

/** The public page an address names: "/s/{token}", "/sign/{token}" or "/capture/{token}", an optional trailing "/". */
export function publicRoute(pathname: string): { page: 'share' | 'sign' | 'capture'; token: string } | null {
  const m = /^\/(s|sign|capture)\/([^/]+)\/?$/.exec(pathname);
  if (!m) return null;
  let token: string;
  try {
    token = decodeURIComponent(m[2]);
  } catch {
    return null;
  }
  return { page: m[1] === 's' ? 'share' : (m[1] as 'sign' | 'capture'), token };
}

let started = false;

/**
 * First display of the workspace: an agreement link shows the Agreements section, and the desktop
 * host is asked for the launch file once per window, which opens in a tab.
 */
function startOnce(): void {
  if (started) return;
  started = true;
  if (consumeAgreementParam(window.location, (url) => window.history.replaceState(window.history.state, '', url)) !== null)
    if (bodyOf('home.agreements')) useAppStore.setState({ homeSection: 'agreements', activeId: null });
  fetchLaunchFile()
    .then((file) => openLaunchFile(file))
    .catch((err) => console.warn('launch file unavailable', err));
}

/** The application root of a window: a public page, or the workspace. */
export function App() {
  const lang = useLanguage();
  useExtensions();
  const route = typeof window === 'undefined' ? null : publicRoute(window.location.pathname);
  const Public = route ? bodyOf(`public.${route.page}`) : undefined;
  useEffect(() => {
    if (!Public) startOnce();
  }, [Public]);
  return (
    <div className="ws-root" data-testid="start-page" lang={lang}>
      <span hidden data-testid="shell">
        {isDesktopShell() ? 'desktop' : 'web'}
      </span>
      {Public && route ? <Public tab={{ token: route.token } as never} /> : <Workspace />}
    </div>
  );
}
