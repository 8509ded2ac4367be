import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './assets/fonts';
import './shell/styles/base.css';
import './shell/styles/workspace.css';
import { App } from './shell/App';
import { installModes } from './modes/install';
import { installViewer } from './viewer/install';
import { installSearch } from './viewer/search/install';
import { configurePdfiumFromAssets } from './engine/pdfium/wasmAsset';
import { installTools } from './tools/install';

// Features that plug into the workspace: the page view with its panes and view commands, find,
// the modes and the processing tools.
// The interface thread's own PDFium (page objects, content edits) loads from the bundled file on first use.
configurePdfiumFromAssets();
installViewer();
installSearch();
installModes();
installTools();
// Only the test build has hooks; in the product this branch, and every hook with it, is not built.
if (__PAGORA_TEST_HOOKS__) void import('./testHooks').then((hooks) => hooks.installTestHooks());

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
