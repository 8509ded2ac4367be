/// <reference lib="webworker" />
/** Runs the engine core inside a module worker, as the processing worker will (test address only). */
import { configurePdfium } from './module';
import { fetchWasm } from './wasmAsset';
import { engineRoundTrip } from './roundTrip';

self.onmessage = async (event: MessageEvent<{ wasmUrl: string }>) => {
  try {
    configurePdfium(fetchWasm(event.data.wasmUrl));
    self.postMessage({ ok: true, result: await engineRoundTrip(), dom: typeof document !== 'undefined' });
  } catch (error) {
    const e = error as Error;
    self.postMessage({ ok: false, name: e?.name ?? 'Error', message: e?.message ?? String(error) });
  }
};
