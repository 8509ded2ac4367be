/**
 * The tools of this build, one install line each (where a tool appears and in which order comes
 * from its descriptor, not from these lines). A new tool is a folder under web/tools with an
 * install function that registers its descriptor (`registerTool`), plus one line here.
 */
import { installCompress } from './compress/install';
import { installConvert } from './convert/install';
import { installOcr } from './ocr/install';
import { installUnbuiltTools } from './unbuilt';

export function installTools(): void {
  installUnbuiltTools();
  installConvert();
  installOcr();
  installCompress();
}
