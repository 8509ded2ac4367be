import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './assets/fonts';
import './shell/styles/base.css';
import './shell/styles/workspace.css';
import { App } from './shell/App';
import { installTestHooks } from './testHooks';

void installTestHooks();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
