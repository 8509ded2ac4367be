/** The Protect inspector: Password Protection, then the sections the signing features add. */
import type { TabProps } from '../../shell/workspace/extensions';
import { PasswordSection } from './PasswordSection';
import { useProtectSections } from './sections';

export function ProtectPanel({ tab }: TabProps) {
  const sections = useProtectSections();
  return (
    <div className="pt-inspector" data-testid="protect-inspector">
      <PasswordSection tab={tab} />
      {sections.map(({ id, component: Section }) => (
        <Section key={id} tab={tab} />
      ))}
    </div>
  );
}
