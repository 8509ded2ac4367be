import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { dictionaries } from '../shell/i18n';
import { completeTab } from '../shell/state/tabs';
import { transientDefaults, useAppStore } from '../shell/state/store';
import { updateTab } from '../shell/workspace/actions';
import { bindingFor, commandEnabled, runCommand, shortcutTable } from '../shell/workspace/commands';
import { registerSheet } from '../shell/workspace/extensions';
import { linksActiveFor, listModes, modeAvailable, modeOf, registerMode } from '../shell/workspace/modeRegistry';
import { handleShortcut } from '../shell/workspace/shortcuts';
import { toolAvailable, toolOf } from '../shell/workspace/toolRegistry';
import { chooseTool, toolEnabled } from '../shell/workspace/tools';
import { installModes } from './install';

// The session's document commands open pickers and engines, and the page grid draws with the
// rendering library (browser only); nothing here runs them.
vi.mock('../shell/session/commands', () => ({}));
vi.mock('./organize/OrganizeView', () => ({ OrganizeBody: () => null }));
vi.mock('./edit/EditOverlay', () => ({ EditOverlay: () => null }));
vi.mock('./edit/EditPanel', () => ({ EditPanel: () => null, NewLinkSheet: () => null }));
vi.mock('./edit/keys', () => ({ installSelectionKeys: () => undefined }));
vi.mock('./redact/RedactPanel', () => ({ RedactPanel: () => null }));
vi.mock('./redact/RedactOverlay', () => ({ RedactOverlay: () => null }));
vi.mock('./redact/FindRedactSheet', () => ({ FindRedactSheet: () => null }));
vi.mock('./redact/RedactPagesSheet', () => ({ RedactPagesSheet: () => null }));
vi.mock('./redact/SanitizeSheet', () => ({ SanitizeSheet: () => null }));
vi.mock('./protect/ProtectPanel', () => ({ ProtectPanel: () => null }));
vi.mock('./protect/PasswordSheet', () => ({ PasswordSheet: () => null }));
vi.mock('./comment/CommentsPane', () => ({ CommentsPane: () => null }));
vi.mock('./comment/overlay/FileNotes', () => ({ FileNotes: () => null }));
vi.mock('./protect/sign/DigitalIdSheet', () => ({ DigitalIdSheet: () => null }));
vi.mock('./protect/sign/SignaturesPane', () => ({ SignaturesPane: () => null }));
vi.mock('./protect/sign/PlacementOverlay', () => ({ PlacementOverlay: () => null }));
vi.mock('./protect/sign/signFlow', () => ({ installDigitalPlacement: () => undefined }));
vi.mock('./comment/io', () => ({
  commentAnnotationIo: { importAnnots: async () => null, writeAnnots: async (base: Uint8Array) => base },
  isLockedBytes: async () => false,
}));

const state = () => useAppStore.getState();
const tab = () => state().tabs[0];

/** Presses a key through the window's shortcut handling. */
function press(code: string, key: string, ctrlKey = true): void {
  const table = shortcutTable();
  handleShortcut(
    { code, key, ctrlKey, metaKey: false, altKey: false, shiftKey: false, target: null, preventDefault: () => undefined },
    false,
    (name) => bindingFor(table, name),
    (b) => runCommand(b.command, b.arg),
  );
}

beforeAll(() => installModes());

beforeEach(() => {
  useAppStore.setState({
    ...transientDefaults(),
    tabs: [completeTab({ id: 'a', title: 'a.pdf', fileId: 'f-a' })],
    groups: [],
    activeId: 'a',
  });
});

describe('the mode registry of this build', () => {
  it('lists the eight modes in switcher order with mod+1…8, whatever the install order', () => {
    expect(listModes().map((m) => m.id)).toEqual(['read', 'comment', 'edit', 'organize', 'form', 'redact', 'protect', 'ai']);
    const table = shortcutTable();
    expect(listModes().map((_, i) => table.get(`mod+${i + 1}`)?.[0].arg)).toEqual(listModes().map((m) => m.id));
    expect(listModes().filter((m) => m.available !== false).map((m) => m.id)).toEqual(['read', 'comment', 'edit', 'organize', 'redact', 'protect']);
  });

  it('every mode and tool label is in both dictionaries', () => {
    for (const mode of listModes()) {
      for (const key of [mode.label, ...mode.tools.map((tool) => `t.${tool.id}`)]) {
        expect(dictionaries.en[key], key).toBeTruthy();
        expect(dictionaries.ar[key], key).toBeTruthy();
      }
    }
  });

  it('an unbuilt mode cannot be entered from the palette, a shortcut or the switcher', () => {
    expect(modeAvailable('ai')).toBe(false);
    // the palette's "Switch to AI" runs this command and shows disabled when it cannot act
    expect(commandEnabled('setMode', 'ai')).toBe(false);
    runCommand('setMode', 'ai');
    press('Digit8', '8');
    expect(tab().mode).toBe('read');
    press('Digit4', '4');
    expect(tab().mode).toBe('organize');
    expect(tab().tool).toBeNull();
    press('Digit1', '1');
    expect(tab().mode).toBe('read');
    expect(tab().tool).toBe('select');
  });

  it('no tool of an unbuilt mode runs, even with its sheet provided', () => {
    for (const mode of listModes().filter((m) => m.available === false)) {
      const sheets = mode.tools.flatMap((tool) => (tool.action && 'sheet' in tool.action ? [tool.action.sheet] : []));
      const removals = sheets.map((sheet) => registerSheet(sheet, () => null));
      // a tab stored in a mode that is not built any more keeps it, with every tool inert
      updateTab('a', { mode: mode.id, tool: null });
      expect(mode.tools.some((tool) => toolEnabled(tab(), tool)), mode.id).toBe(false);
      for (const tool of mode.tools) chooseTool(tool.id);
      expect(state().toolSheet).toBeNull();
      expect(tab().tool).toBeNull();
      for (const remove of removals) remove();
    }
  });

  it('Protect: Password opens its sheet, Digital ID waits for the signing sheet, and the home tile is enabled', () => {
    updateTab('a', { mode: 'protect', tool: null });
    const [password, digitalId] = modeOf('protect')!.tools;
    expect([toolEnabled(tab(), password), toolEnabled(tab(), digitalId)]).toEqual([true, false]);
    const removeSign = registerSheet('sign', () => null);
    expect(toolEnabled(tab(), digitalId)).toBe(true);
    chooseTool('digitalId');
    expect(state().toolSheet).toBe('sign');
    removeSign();
    chooseTool('password');
    expect(state().toolSheet).toBe('password');
    expect(toolAvailable(toolOf('protect')!, true)).toBe(true);
  });

  it('Redact starts with Redact Area and its sheets open from its tools', () => {
    runCommand('setMode', 'redact');
    expect(tab()).toMatchObject({ mode: 'redact', tool: 'redactArea' });
    for (const [tool, sheet] of [['redactText', 'redactFind'], ['redactPages', 'redactPages'], ['sanitize', 'sanitize']]) {
      chooseTool(tool);
      expect(state().toolSheet).toBe(sheet);
    }
    expect(tab().tool).toBe('redactArea');
  });

  it('the built mode replaces its placeholder, and a placeholder never replaces a built mode', () => {
    const form = modeOf('form')!;
    const remove = registerMode({ ...form, available: true, commands: [{ id: 'form.test', run: () => undefined, keys: ['mod+shift+7'] }] });
    registerMode(form);
    expect(modeAvailable('form')).toBe(true);
    runCommand('setMode', 'form');
    expect(tab()).toMatchObject({ mode: 'form', tool: 'select' });
    // a mode's own command acts only while the tab is in that mode
    expect(commandEnabled('form.test')).toBe(true);
    runCommand('setMode', 'read');
    expect(commandEnabled('form.test')).toBe(false);
    remove();
    expect(modeOf('form')).toBeUndefined();
    registerMode(form);
    expect(modeAvailable('form')).toBe(false);
  });

  it('Comment mode: the tools, Delete for the selected comment and Escape to deselect', async () => {
    const { commitAnnots, ensureSession, getSession, selectAnnot } = await import('../shell/session/session');
    const { useSessionStore } = await import('../shell/session/store');
    useSessionStore.setState({ sessions: {} });
    const { wireStandIns } = await import('../shell/session/testing/standIns');
    wireStandIns({ getFileBytes: async () => new Uint8Array([1]) });
    await ensureSession('f-a');
    runCommand('setMode', 'comment');
    expect(tab()).toMatchObject({ mode: 'comment', tool: 'select' });
    expect(modeOf('comment')!.tools.every((tool) => toolEnabled(tab(), tool))).toBe(true);
    chooseTool('pencil');
    expect(tab().tool).toBe('pencil');
    commitAnnots('f-a', () => [{ id: 'an_1', page: 1, kind: 'note' }]);
    selectAnnot('f-a', 'an_1');
    press('Escape', 'Escape', false);
    expect(getSession('f-a')?.selectedId).toBeNull();
    press('Delete', 'Delete', false);
    expect(getSession('f-a')?.annots).toHaveLength(1);
    selectAnnot('f-a', 'an_1');
    press('Delete', 'Delete', false);
    expect(getSession('f-a')?.annots).toEqual([]);
    runCommand('setMode', 'read');
  });

  it('links on pages follow each mode’s rule', () => {
    expect(
      [
        ['read', 'select'],
        ['organize', null],
        ['ai', null],
        ['comment', 'hand'],
        ['comment', 'highlight'],
        ['edit', 'select'],
      ].map(([mode, tool]) => linksActiveFor({ mode: mode!, tool })),
    ).toEqual([true, true, true, true, false, false]);
  });
});

describe('Organize tools on the mode bar', () => {
  it('need the grid of the active tab and, for Rotate, Extract and Delete, a selection', async () => {
    const { provideGridTools } = await import('./organize/gridTools');
    const { setSelection } = await import('./organize/selection');
    runCommand('setMode', 'organize');
    const tools = modeOf('organize')!.tools;
    const enabled = () => Object.fromEntries(tools.map((tool) => [tool.id, toolEnabled(tab(), tool)]));
    expect(Object.values(enabled())).toEqual([false, false, false, false, false, false]);
    const ran: string[] = [];
    const withdraw = provideGridTools('a', (tool) => ran.push(tool));
    expect(enabled()).toEqual({ insert: true, rotate: false, extract: false, delete: false, crop: true, split: true });
    chooseTool('rotate');
    setSelection('a', [2]);
    expect(enabled().rotate).toBe(true);
    chooseTool('rotate');
    chooseTool('crop');
    expect(ran).toEqual(['rotate', 'crop']);
    // the tools run commands: the tab's selected tool does not change
    expect(tab().tool).toBeNull();
    withdraw();
    expect(enabled().crop).toBe(false);
  });
});
