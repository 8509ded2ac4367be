import { beforeEach, describe, expect, it, vi } from 'vitest';
import { writeSession } from '../session/store';
import { completeTab } from '../state/tabs';
import { transientDefaults, useAppStore } from '../state/store';
import { closeSeveral, setMode } from './actions';
import { runCommand, runTool } from './commands';
import { registerSheet } from './extensions';
import { registerMode, type ModeDescriptor } from './modeRegistry';
import { registerTool } from './toolRegistry';
import { chooseTool } from './tools';

// The document commands open pickers and engines; here only their being called matters.
vi.mock('../session/commands', () => ({}));
const pickAndOpen = vi.fn(async () => 0);
vi.mock('../session/open', () => ({ pickAndOpen: () => pickAndOpen() }));

const state = () => useAppStore.getState();

function withTabs(ids: string[], active: string | null = ids[0] ?? null, files = true) {
  useAppStore.setState({
    ...transientDefaults(),
    tabs: ids.map((id) => completeTab({ id, title: `${id}.pdf`, fileId: files ? `f-${id}` : null })),
    groups: [],
    activeId: active,
  });
}

// Built modes as their folders would register them, reduced to what switching and tools read.
const mode = (id: string, order: number, tools: ModeDescriptor['tools'], defaultTool: string | null): ModeDescriptor => ({
  id,
  order,
  label: `mode.${id}`,
  icon: id,
  tools,
  defaultTool,
  linksActive: false,
});
registerMode(mode('read', 1, [{ id: 'select' }, { id: 'hand' }], 'select'));
registerMode(mode('comment', 2, [{ id: 'select' }, { id: 'highlight' }, { id: 'pencil' }], 'select'));
registerMode(mode('organize', 4, [{ id: 'rotate', action: { command: 'organize.rotate' } }], null));
registerMode(mode('form', 5, [{ id: 'select' }], 'select'));
registerMode(mode('redact', 6, [{ id: 'redactArea' }], 'redactArea'));
registerMode(mode('protect', 7, [{ id: 'password', action: { sheet: 'password' } }], null));
// Tools as their folders would register them, reduced to what running them reads.
const tool = (id: string, opens: Parameters<typeof registerTool>[0]['opens'], more = {}) =>
  registerTool({ id, label: `tool.${id}`, icon: 'file', opens, ...more });
tool('scanner', undefined, { available: false });
tool('compress', { sheet: 'compress' }, { needsDocument: true });
tool('convert', { sheet: 'convert' });
tool('merge', { sheet: 'batch', batchAction: 'merge' }, { available: false });
tool('sign', { mode: 'form' }, { needsDocument: true });

beforeEach(() => {
  pickAndOpen.mockClear();
  for (const id of ['a', 'b', 'c', 'd', 'e']) writeSession(`f-${id}`, null);
});

describe('modes and tools', () => {
  it('switching modes picks the mode default tool; the same mode keeps the tool', () => {
    withTabs(['a'], 'a', false);
    const tool = () => state().tabs[0].tool;
    setMode('comment');
    chooseTool('highlight');
    expect(tool()).toBe('highlight');
    setMode('comment');
    expect(tool()).toBe('highlight');
    setMode('redact');
    expect(tool()).toBe('redactArea');
    setMode('comment');
    expect(tool()).toBe('select');
    setMode('organize');
    expect(tool()).toBeNull();
  });

  it('choosing the selected tool again falls back to select; a tool with an action opens its sheet', () => {
    withTabs(['a'], 'a', false);
    setMode('comment');
    chooseTool('pencil');
    chooseTool('pencil');
    expect(state().tabs[0].tool).toBe('select');
    chooseTool('select');
    expect(state().tabs[0].tool).toBe('select');
    setMode('protect');
    chooseTool('password');
    expect(state().toolSheet).toBeNull();
    const remove = registerSheet('password', () => null);
    chooseTool('password');
    expect(state().toolSheet).toBe('password');
    expect(state().tabs[0].tool).toBeNull();
    remove();
  });

  it('mod+1…8 do nothing on the home screen', () => {
    withTabs(['a'], null);
    runCommand('setMode', 'edit');
    expect(state().tabs[0].mode).toBe('read');
  });
});

describe('closing several tabs', () => {
  it('keeps the two dirty documents of five open and says so', () => {
    withTabs(['a', 'b', 'c', 'd', 'e'], 'c');
    writeSession('f-b', { dirty: true } as never);
    writeSession('f-e', { dirty: true } as never);
    closeSeveral('others', 'c');
    expect(state().tabs.map((t) => t.id)).toEqual(['b', 'c', 'e']);
    expect(state().activeId).toBe('c');
    expect(state().toast?.text).toBe('2 tabs with unsaved changes were kept open.');
  });

  it('closes without a toast when nothing is dirty', () => {
    withTabs(['a', 'b', 'c'], 'a');
    closeSeveral('after', 'a');
    expect(state().tabs.map((t) => t.id)).toEqual(['a']);
    expect(state().toast).toBeNull();
  });
});

describe('home tools', () => {
  it('a tool without a feature yet says it arrives later', () => {
    withTabs([], null);
    runTool('scanner');
    expect(state().toast?.text).toBe('Scanner — This tool arrives in a later phase.');
  });

  it('a tool that needs a document asks for one on the home screen', () => {
    withTabs([], null);
    const remove = registerSheet('compress', () => null);
    runTool('compress');
    expect(state().toast?.text).toBe('Open a PDF to get started');
    expect(pickAndOpen).toHaveBeenCalledOnce();
    expect(state().toolSheet).toBeNull();
    withTabs(['a']);
    runTool('compress');
    expect(state().toolSheet).toBe('compress');
    remove();
  });

  it('a sheet that is not built is not opened; a mode tool switches the active tab', () => {
    withTabs(['a']);
    runTool('convert');
    expect(state().toolSheet).toBeNull();
    runTool('merge');
    expect(state().toolSheet).toBeNull();
    runTool('sign');
    expect(state().tabs[0].mode).toBe('form');
  });
});

describe('agreement links', () => {
  it('take the parameter out of the address and keep the id once', async () => {
    const { consumeAgreementParam, takePendingAgreement } = await import('./agreementLink');
    let replaced = '';
    expect(consumeAgreementParam({ href: 'http://x/?agreement=ag%201&lang=ar#top' }, (u) => (replaced = u))).toBe('ag 1');
    expect(replaced).toBe('/?lang=ar#top');
    expect(takePendingAgreement()).toBe('ag 1');
    expect(takePendingAgreement()).toBeNull();
    expect(consumeAgreementParam({ href: 'http://x/' }, () => (replaced = 'called'))).toBeNull();
    expect(replaced).toBe('/?lang=ar#top');
  });
});
