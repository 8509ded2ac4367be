import { useEffect, useRef, useState } from 'react';
import { fetchLaunchFile, isDesktopShell } from '../platform/hostBridge';

/** Interim start page: shows the launch file handed over by the host. */
export function App() {
  const [launch, setLaunch] = useState<{ name: string; size: number } | null>(null);
  const asked = useRef(false);
  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    fetchLaunchFile()
      .then((file) => file && setLaunch({ name: file.name, size: file.size }))
      .catch(() => undefined);
  }, []);
  return (
    <main data-testid="start-page" style={{ fontFamily: 'system-ui, sans-serif', padding: 32 }}>
      <h1>pagora</h1>
      <p data-testid="shell">{isDesktopShell() ? 'desktop' : 'web'}</p>
      {launch && (
        <p data-testid="launch-file">
          <span data-testid="launch-name">{launch.name}</span> — <span data-testid="launch-size">{launch.size}</span> bytes
        </p>
      )}
    </main>
  );
}
