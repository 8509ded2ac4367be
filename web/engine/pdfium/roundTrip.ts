/** A short tour through both engines, used to check a thread can run the engine core. */
import { createBlankPdf } from '../writer/blank';
import { pageSizeOf } from '../writer/helpers';
import { rotatePages } from '../pages/organize';
import { readSecurity, setEncryption } from './content';
import { withDocument } from './scope';

export async function engineRoundTrip() {
  const blank = createBlankPdf(2, 'Letter', 'مستند');
  const pages = (await withDocument(blank, (s) => s.pageCount)).result;
  const locked = await setEncryption(blank, { userPassword: 'open', ownerPassword: 'perm', permissions: 3900 });
  const security = await readSecurity(locked, 'perm');
  let wrong = '';
  await readSecurity(locked, 'nope').catch((e: Error) => (wrong = `${e.name}: ${e.message}`));
  const size = await pageSizeOf(await rotatePages(blank, [0], 90), 0);
  return { pages, revision: security.revision, ownerUnlocked: security.ownerUnlocked, wrong, size };
}
