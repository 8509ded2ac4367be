/**
 * Test hooks for the end-to-end suites, part of the test build only (web/dist-test). There, when
 * the page address carries `pagora-test`, the `*.testhook.ts` modules are loaded (lazily, as their
 * own chunks); each installs a named object on `window.__pagoraTest` that a test drives.
 */
const hooks = import.meta.glob<{ install: (target: Record<string, unknown>) => void | Promise<void> }>('./**/*.testhook.ts');

export async function installTestHooks(): Promise<void> {
  if (typeof window === 'undefined' || !new URLSearchParams(window.location.search).has('pagora-test')) return;
  const target: Record<string, unknown> = {};
  (window as unknown as { __pagoraTest: Record<string, unknown> }).__pagoraTest = target;
  for (const load of Object.values(hooks)) (await load()).install(target);
  target.ready = true;
}
