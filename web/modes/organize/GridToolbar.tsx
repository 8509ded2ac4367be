/**
 * The Organize grid's toolbar: Insert menu; Rotate Left, Rotate Right, Duplicate, Extract menu,
 * Replace and Delete (all needing a selection); Crop, Split and Reverse; the Page Design menu;
 * Select All / Deselect All; the thumbnail size.
 */
import { useT } from '../../shell/i18n';
import { runTool } from '../../shell/workspace/commands';
import { toolAvailable, toolbarTools } from '../../shell/workspace/toolRegistry';
import { Icon } from '../../shell/workspace/ui/icons';
import { MenuButton } from '../../shell/workspace/ui/Menu';
import * as ops from './operations';

const THUMB_MIN = 90;
const THUMB_MAX = 300;

export interface GridToolbarProps {
  count: number;
  selection: number[];
  labelOf: (page: number) => string;
  size: number;
  onSize: (size: number) => void;
  /** Runs an operation, tracked by the grid's status line. */
  run: <T>(work: Promise<T>) => void;
  target: ops.Target;
  onDelete: () => void;
  onDialog: (dialog: 'crop' | 'split') => void;
  onToggleAll: () => void;
}

export function GridToolbar({ count, selection, labelOf, size, onSize, run, target, onDelete, onDialog, onToggleAll }: GridToolbarProps) {
  const t = useT();
  const hasSelection = selection.length > 0;
  const allSelected = count > 0 && selection.length >= count;
  // New pages go after the highest selected page, else after the last page.
  const insertAfter = hasSelection ? selection[selection.length - 1] : count;
  return (
  <div className="og-toolbar" role="toolbar" aria-label={t('organize.toolbar')} data-testid="organize-toolbar">
    <MenuButton
      label={t('organize.insert')}
      testId="organize-insert"
      entries={() => [
        { kind: 'header', id: 'after', label: t('organize.insertAfter', { page: count ? labelOf(insertAfter) : '0' }) },
        { id: 'blank', label: t('organize.blankPage'), onSelect: () => run(ops.insertBlank(target, insertAfter)) },
        { id: 'pdf', label: t('organize.fromPdf'), onSelect: () => run(ops.insertFromPdf(target, insertAfter)) },
        { id: 'images', label: t('organize.fromImages'), onSelect: () => run(ops.insertImages(target, insertAfter)) },
      ]}
    >
      {t('organize.insert')}
      <Icon name="chevronDown" size={12} />
    </MenuButton>
    <span className="og-sep" />
    <button type="button" className="ws-btn" disabled={!hasSelection} onClick={() => run(ops.rotate(target, selection, -90))} data-testid="organize-rotate-left">
      {t('organize.rotateLeft')}
    </button>
    <button type="button" className="ws-btn" disabled={!hasSelection} onClick={() => run(ops.rotate(target, selection, 90))} data-testid="organize-rotate-right">
      {t('organize.rotateRight')}
    </button>
    <button type="button" className="ws-btn" disabled={!hasSelection} onClick={() => run(ops.duplicatePages(target, selection))} data-testid="organize-duplicate">
      {t('organize.duplicate')}
    </button>
    <MenuButton
      label={t('organize.extract')}
      testId="organize-extract"
      disabled={!hasSelection}
      entries={() => [
        { id: 'open', label: t('organize.openAsNew'), onSelect: () => run(ops.extract(target, selection, 'open')) },
        { id: 'download', label: t('organize.saveAsPdf'), onSelect: () => run(ops.extract(target, selection, 'download')) },
      ]}
    >
      {t('organize.extract')}
      <Icon name="chevronDown" size={12} />
    </MenuButton>
    <button type="button" className="ws-btn" disabled={!hasSelection} onClick={() => run(ops.replaceWithPdf(target, selection))} data-testid="organize-replace">
      {t('organize.replace')}
    </button>
    <button type="button" className="ws-btn" disabled={!hasSelection} onClick={onDelete} data-testid="organize-delete">
      {t('organize.delete')}
    </button>
    <span className="og-sep" />
    <button type="button" className="ws-btn" onClick={() => onDialog('crop')} data-testid="organize-crop">
      {t('organize.crop')}
    </button>
    <button type="button" className="ws-btn" onClick={() => onDialog('split')} data-testid="organize-split">
      {t('organize.split')}
    </button>
    <button type="button" className="ws-btn" onClick={() => run(ops.reverse(target))} data-testid="organize-reverse">
      {t('organize.reverse')}
    </button>
    <span className="og-sep" />
    <MenuButton
      label={t('organize.pageDesign')}
      testId="organize-design"
      entries={() => [
        ...toolbarTools('organize', 'design').map((tool) => ({
          id: tool.id,
          label: t(tool.label),
          disabled: !toolAvailable(tool, true),
          onSelect: () => runTool(tool.id),
        })),
        { kind: 'separator', id: 'sep' },
        { id: 'ai', label: t('organize.aiDesigns'), disabled: true, onSelect: () => undefined },
      ]}
    >
      {t('organize.pageDesign')}
      <Icon name="chevronDown" size={12} />
    </MenuButton>
    <button type="button" className="ws-btn" onClick={onToggleAll} data-testid="organize-select-all">
      {allSelected ? t('organize.deselectAll') : t('organize.selectAll')}
    </button>
    <label className="og-size">
      <span className="og-size-label">{t('organize.thumbSize')}</span>
      <input
        type="range"
        min={THUMB_MIN}
        max={THUMB_MAX}
        value={size}
        aria-label={t('organize.thumbSize')}
        data-testid="organize-size"
        onChange={(e) => onSize(Number(e.currentTarget.value))}
      />
    </label>
  </div>
  );
}
