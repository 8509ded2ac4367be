/** Plugs Convert into the workspace: its texts and the "convert" sheet, which enables its home tile and Tools menu entry. */
import { registerDictionary } from '../../shell/i18n';
import { registerSheet } from '../../shell/workspace/extensions';
import { ConvertSheet } from './ConvertSheet';
import convertTexts from './convert.dict';

let installed = false;

export function installConvert(): void {
  if (installed) return;
  installed = true;
  registerDictionary(convertTexts);
  registerSheet('convert', ConvertSheet);
}
