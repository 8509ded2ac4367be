/**
 * Layers of the application point one way: platform ← engine ← shell ← viewer ← features (modes,
 * tools). A layer imports only from the layers to its left; the processing worker imports nothing
 * of the interface. `scripts/test` runs this check (layer "layers"); an upward import fails it.
 */
const layer = (name) => `^web/${name}/`;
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
