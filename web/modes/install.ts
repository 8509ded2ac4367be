/**
 * The modes of this build, one install line each (the switcher orders them by their descriptors'
 * `order`, not by these lines). A new mode is a folder under web/modes with an install function
 * that registers its descriptor, plus one line here.
 */
import { installComment } from './comment/install';
import { installEdit } from './edit/install';
import { installOrganize } from './organize/install';
import { installProtect } from './protect/install';
import { installSign } from './protect/sign/install';
import { installRead } from './read/install';
import { installRedact } from './redact/install';
import { installUnbuiltModes } from './unbuilt';

export function installModes(): void {
  installUnbuiltModes();
  installRead();
  installComment();
  installOrganize();
  installEdit();
  installRedact();
  installProtect();
  installSign();
}
