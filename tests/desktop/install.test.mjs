// File-manager integration: scripts/install puts the program, its icon and its desktop entry into
// the user's XDG folders and makes it the default application for PDF files; --uninstall takes
// them out again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { removeLater } from './webdriver.mjs';

const repo = resolve(fileURLToPath(import.meta.url), '../../..');
let home;
let env;

function run(command, args) {
  return execFileSync(command, args, { cwd: repo, env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

before(() => {
  home = mkdtempSync(join(tmpdir(), 'pagora-install-'));
  // Nothing of the real user's session leaks in: a desktop environment's own defaults would decide
  // what xdg-mime answers.
  env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_DIRS: join(home, 'system'),
    XDG_CONFIG_DIRS: join(home, 'system-config'),
  };
});

after(() => removeLater(home));

test('installs for the user: program, icon, a valid entry for PDF files, and the default application', () => {
  const bin = join(home, 'bin');
  run('scripts/install', ['--bindir', bin]);

  const program = join(bin, 'pagora');
  assert.ok(statSync(program).mode & 0o100, 'the program is executable');
  assert.deepEqual(readFileSync(program), readFileSync(join(repo, 'build', 'host', 'pagora')));
  assert.ok(existsSync(join(home, 'data', 'icons', 'hicolor', 'scalable', 'apps', 'pagora.svg')));

  const entryPath = join(home, 'data', 'applications', 'pagora.desktop');
  run('desktop-file-validate', [entryPath]);
  const entry = readFileSync(entryPath, 'utf8');
  assert.match(entry, /^MimeType=application\/pdf;$/m);
  assert.match(entry, /^Icon=pagora$/m);
  assert.ok(entry.includes(`\nExec="${program}" %F\n`), entry);

  assert.equal(run('xdg-mime', ['query', 'default', 'application/pdf']).trim(), 'pagora.desktop');
});

test('uninstalls what it installed and gives up the default', () => {
  const bin = join(home, 'bin');
  run('scripts/install', ['--uninstall', '--bindir', bin]);
  for (const path of [join(bin, 'pagora'), join(home, 'data', 'applications', 'pagora.desktop'), join(home, 'data', 'icons', 'hicolor', 'scalable', 'apps', 'pagora.svg')]) {
    assert.ok(!existsSync(path), `${path} is gone`);
  }
  assert.equal(run('xdg-mime', ['query', 'default', 'application/pdf']).trim(), '');
});
