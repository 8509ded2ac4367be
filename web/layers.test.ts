/**
 * The layer rules of .dependency-cruiser.cjs, tried on probe imports: a small tree laid out as
 * web/ is, in a temporary folder, with one import of each forbidden kind and a few allowed ones.
 * Each forbidden import must fail its own rule, and nothing else may fail (a rule that matches
 * nothing, or everything, is caught here rather than by a wrong import landing).
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const repo = resolve(__dirname, '..');

/** Probe files: path → what it imports. */
const probes: Record<string, string[]> = {
  // targets
  'web/modes/b/thing.ts': [],
  'web/modes/a/other.ts': [],
  'web/tools/t/thing.ts': [],
  'web/tools/u/thing.ts': [],
  'web/worker/layout/analyse.ts': [],
  'web/worker/jobs/layout.contract.ts': [],
  'web/engine/text/testkit.ts': [],
  'web/shell/session/testing/standIns.ts': [],
  'web/engine/core.ts': [],
  'web/shell/state.ts': [],
  // forbidden, one of each kind
  'web/modes/a/importsMode.ts': ['../b/thing'],
  'web/modes/a/importsTool.ts': ['../../tools/t/thing'],
  'web/tools/t/importsMode.ts': ['../../modes/b/thing'],
  'web/tools/t/importsTool.ts': ['../u/thing'],
  'web/shell/importsWorker.ts': ['../worker/layout/analyse'],
  'web/viewer/importsWorker.ts': ['../worker/layout/analyse'],
  'web/tools/t/importsWorker.ts': ['../../worker/layout/analyse'],
  'web/engine/importsReact.ts': ['react'],
  'web/modes/a/importsTestKit.ts': ['../../engine/text/testkit'],
  'web/shell/importsStandIns.ts': ['./session/testing/standIns'],
  'web/engine/importsShell.ts': ['../shell/state'],
  // allowed
  'web/modes/a/importsOwn.ts': ['./other', '../../engine/core'],
  'web/tools/t/importsContract.ts': ['../../worker/jobs/layout.contract'],
  'web/modes/a/thing.test.ts': ['../../engine/text/testkit', '../b/thing'],
  'web/tools/u/u.testhook.ts': ['../../modes/b/thing'],
};

const expected = [
  ['mode-imports-mode', 'web/modes/a/importsMode.ts'],
  ['mode-imports-tool', 'web/modes/a/importsTool.ts'],
  ['tool-imports-mode', 'web/tools/t/importsMode.ts'],
  ['tool-imports-tool', 'web/tools/t/importsTool.ts'],
  ['interface-imports-worker', 'web/shell/importsWorker.ts'],
  ['interface-imports-worker', 'web/viewer/importsWorker.ts'],
  ['interface-imports-worker', 'web/tools/t/importsWorker.ts'],
  ['engine-holds-no-interface', 'web/engine/importsReact.ts'],
  ['no-test-kit-in-product', 'web/modes/a/importsTestKit.ts'],
  ['no-test-kit-in-product', 'web/shell/importsStandIns.ts'],
  ['engine-imports-upward', 'web/engine/importsShell.ts'],
];

let dir = '';
let violations: [string, string][] = [];

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), 'pagora-layers-'));
  for (const [path, imports] of Object.entries(probes)) {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    const body = imports.map((target, i) => `import * as m${i} from '${target}';\nexport const v${i} = m${i};`).join('\n');
    writeFileSync(join(dir, path), `${body}\nexport {};\n`);
  }
  writeFileSync(join(dir, 'tsconfig.json'), JSON.stringify({ compilerOptions: { module: 'ESNext', moduleResolution: 'Bundler', strict: true } }));
  symlinkSync(join(repo, 'node_modules'), join(dir, 'node_modules'), 'dir');
  let out: string;
  try {
    out = execFileSync(join(repo, 'node_modules/.bin/depcruise'), ['web', '--config', join(repo, '.dependency-cruiser.cjs'), '--output-type', 'json'], {
      cwd: dir,
      encoding: 'utf8',
      maxBuffer: 64 * 1024 * 1024,
    });
  } catch (err) {
    // depcruise exits non-zero when it finds violations; its report is still on standard output.
    out = (err as { stdout: string }).stdout;
  }
  const report = JSON.parse(out) as { summary: { violations: { rule: { name: string }; from: string }[] } };
  violations = report.summary.violations.map((v) => [v.rule.name, v.from] as [string, string]);
}, 120_000);

afterAll(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe('layer rules on probe imports', () => {
  it.each(expected)('%s fails on %s', (rule, from) => {
    expect(violations).toContainEqual([rule, from]);
  });

  it('allowed imports pass: own mode, the engine, a job contract, test files and hooks', () => {
    const unexpected = violations.filter(([rule, from]) => !expected.some(([r, f]) => r === rule && f === from));
    expect(unexpected).toEqual([]);
  });
});
