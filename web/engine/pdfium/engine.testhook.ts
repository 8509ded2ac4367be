/** Test hook: the engine core on the interface thread and inside a module worker, in the real build. */
import { absolutePdfiumUrl, configurePdfiumFromAssets } from './wasmAsset';
import { engineRoundTrip } from './roundTrip';

export function install(target: Record<string, unknown>): void {
  configurePdfiumFromAssets();
  target.engine = {
    main: engineRoundTrip,
    worker: () =>
      new Promise((resolve, reject) => {
        const worker = new Worker(new URL('./engineProbe.worker.ts', import.meta.url), {
          type: 'module',
          name: 'pagora-engine-probe',
        });
        worker.onmessage = (event) => {
          worker.terminate();
          resolve(event.data);
        };
        worker.onerror = (event) => {
          worker.terminate();
          reject(new Error(event.message || 'worker failed'));
        };
        worker.postMessage({ wasmUrl: absolutePdfiumUrl() });
      }),
  };
}
