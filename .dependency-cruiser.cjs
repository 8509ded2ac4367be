/**
 * Layers of the application point one way: platform ← engine ← shell ← viewer ← features (modes,
 * tools). A layer imports only from the layers to its left; the processing worker imports nothing
 * of the interface, and the interface reaches the worker only through the job contracts. Features
 * stand side by side: a mode imports no other mode and no tool, a tool no mode and no other tool.
 * The engine holds no interface (no React, no style sheets). Product code never imports a test
 * kit. `scripts/test` runs this check (layer "layers"); `tests/layers/probe.test.mjs` proves that
 * each rule fails on an import of its kind.
 */
const layer = (name) => `^web/${name}/`;
/** Test code: test files, end-to-end hooks and the kits they share; everything else is product code. */
const testCode = '\\.test\\.tsx?$|\\.testhook\\.ts$|testkit\\.ts$|/testing/|^web/engine/jobs/testWorker\\.ts$|^web/testHooks\\.ts$';
const testKit = 'testkit\\.ts$|/testing/|^web/engine/jobs/testWorker\\.ts$';
/** The modules the interface may import from the worker: each job's contract (name, types, constants). */
const jobContract = '^web/worker/jobs/[^/]+\\.contract\\.ts$';
const ui = ['shell', 'viewer', 'modes', 'tools'];
const above = {
  platform: ['engine', ...ui, 'worker'],
  engine: ui,
  shell: ['viewer', 'modes', 'tools'],
  viewer: ['modes', 'tools'],
  worker: ui,
};

module.exports = {
  forbidden: [
    ...Object.entries(above).map(([from, targets]) => ({
      name: `${from}-imports-upward`,
      comment: `web/${from} may not import from ${targets.map((t) => `web/${t}`).join(', ')}`,
      severity: 'error',
      from: { path: layer(from) },
      to: { path: `^web/(${targets.join('|')})/` },
    })),
    {
      name: 'mode-imports-mode',
      comment: 'a mode imports no other mode: what two modes share belongs to the shell, viewer or engine',
      severity: 'error',
      from: { path: '^web/modes/([^/]+)/', pathNot: testCode },
      to: { path: '^web/modes/[^/]+/', pathNot: '^web/modes/$1/' },
    },
    {
      name: 'tool-imports-tool',
      comment: 'a tool imports no other tool',
      severity: 'error',
      from: { path: '^web/tools/([^/]+)/', pathNot: testCode },
      to: { path: '^web/tools/[^/]+/', pathNot: '^web/tools/$1/' },
    },
    {
      name: 'mode-imports-tool',
      comment: 'modes and tools are separate contributions',
      severity: 'error',
      from: { path: '^web/modes/', pathNot: testCode },
      to: { path: '^web/tools/' },
    },
    {
      name: 'tool-imports-mode',
      comment: 'modes and tools are separate contributions',
      severity: 'error',
      from: { path: '^web/tools/', pathNot: testCode },
      to: { path: '^web/modes/' },
    },
    {
      name: 'interface-imports-worker',
      comment: 'the interface reaches the processing worker only through the job contracts (web/worker/jobs/*.contract.ts)',
      severity: 'error',
      from: { path: `^web/(${ui.join('|')})/`, pathNot: testCode },
      to: { path: '^web/worker/', pathNot: jobContract },
    },
    {
      name: 'engine-holds-no-interface',
      comment: 'the engine holds no interface: no React and no style sheets (hooks for components live in web/shell)',
      severity: 'error',
      from: { path: '^web/engine/' },
      to: { path: '(^|/)node_modules/(react|react-dom)/|\\.css$' },
    },
    {
      name: 'no-test-kit-in-product',
      comment: 'test kits (testkit.ts, testing/ folders, the test worker) serve tests only',
      severity: 'error',
      from: { pathNot: testCode },
      to: { path: testKit },
    },
    {
      name: 'no-test-hook-in-product',
      comment: 'test hooks are loaded only by web/testHooks.ts, which only the test build includes',
      severity: 'error',
      from: { pathNot: '^web/testHooks\\.ts$|\\.testhook\\.ts$' },
      to: { path: '\\.testhook\\.ts$' },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    exclude: { path: '^web/(dist|dist-test)/' },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
    enhancedResolveOptions: { exportsFields: ['exports'], conditionNames: ['import', 'require', 'node', 'default'] },
  },
};
