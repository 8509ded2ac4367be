import { useEffect } from 'react';
import { fetchLaunchFile, isDesktopShell } from '../platform/hostBridge';
import { openLaunchFile } from './session';
import { useLanguage } from './i18n';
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

let launchAsked = false;

/** Asks the desktop host for the launch file once per window and opens it in a tab. */
function openLaunchFileOnce(): void {
  if (launchAsked) return;
  launchAsked = true;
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
    if (!Public) openLaunchFileOnce();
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
