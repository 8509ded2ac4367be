/** Plugs Compress into the workspace: the "compress" sheet, which enables its home tile and Tools menu entry. */
import { registerSheet } from '../../shell/workspace/extensions';
import { CompressSheet } from './CompressSheet';

let installed = false;

export function installCompress(): void {
  if (installed) return;
  installed = true;
  registerSheet('compress', CompressSheet);
}
