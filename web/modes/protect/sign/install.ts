/**
 * Digital IDs and digital signatures plug in here: the "sign" sheet (opened by the Digital ID tools
 * of Protect and Form modes), the Signatures navigation pane, the Signatures section of the Protect
 * inspector and the placement layer over the pages. Escape ends a placement wherever the focus is.
 */
import { registerDictionary } from '../../../shell/i18n';
import { registerPane, registerSheet } from '../../../shell/workspace/extensions';
import { registerPageOverlay } from '../../../viewer/overlays';
import { registerProtectSection } from '../sections';
import { DigitalIdSheet } from './DigitalIdSheet';
import { clearPlacement, usePlacementStore } from './placement';
import { PlacementOverlay } from './PlacementOverlay';
import { SignaturesPane } from './SignaturesPane';
import { SignaturesSection } from './SignaturesSection';
import { installDigitalPlacement } from './signFlow';
import texts from './sign.dict';
import './sign.css';

let installed = false;

function onEscape(e: KeyboardEvent): void {
  if (e.key !== 'Escape') return;
  e.preventDefault();
  e.stopPropagation();
  clearPlacement();
}

export function installSign(): void {
  if (installed) return;
  installed = true;
  registerDictionary(texts);
  registerSheet('sign', DigitalIdSheet);
  registerPane('signatures', SignaturesPane);
  registerProtectSection({ id: 'signatures', order: 20, component: SignaturesSection });
  registerPageOverlay({ id: 'signPlacement', component: PlacementOverlay, layer: 'aboveText' });
  installDigitalPlacement();
  if (typeof window === 'undefined') return;
  let listening = false;
  usePlacementStore.subscribe(({ request }) => {
    if (!!request === listening) return;
    listening = !!request;
    // Captured first, so Escape ends the placement before anything else reacts to it.
    if (listening) window.addEventListener('keydown', onEscape, true);
    else window.removeEventListener('keydown', onEscape, true);
  });
}
