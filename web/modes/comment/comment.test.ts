import { describe, expect, test } from 'vitest';
import { lookupCount } from '../../shell/i18n/runtime';
import commentDict from './comment.dict';
import type { AnnotationRecord } from '../../engine/annotations';
import { stampLabel } from './catalog';
import { minimumVertices, placeUpright, stampDate, stickerRecord, stampRecord } from './create';
import { simplifyPath } from './ink';
import { exportFileName, exportText, filterItems, itemOfRecord, sortItems, type CommentItem } from './items';
import { labelFor, measureLabel } from './measure';
import { mergeLines } from './selectionLines';
import { mergeToolStyle } from '../../shell/state/toolStyles';

describe('measurement labels', () => {
  test.each<[string, number, 'length' | 'area', string, number, 'en' | 'ar', string]>([
    ['72 pt in cm at 1:1', 72, 'length', 'cm', 1, 'en', '2.54 cm'],
    ['72 × 72 pt in inches', 72 * 72, 'area', 'in', 1, 'en', '1 in²'],
    ['one decimal from 100 up', 72 * 50, 'length', 'mm', 1, 'en', '1,270 mm'],
    ['a drawing scale', 72, 'length', 'm', 100, 'en', '2.54 m'],
    ['feet', 72 * 6, 'length', 'ft', 1, 'en', '0.5 ft'],
    ['Arabic keeps Latin digits', 72, 'length', 'cm', 1, 'ar', '2.54 cm'],
  ])('%s', (_name, value, kind, unit, scale, lang, label) => {
    expect(measureLabel(value, kind, unit, scale, lang)).toBe(label);
  });

  test('lengths add up the segments; areas close the ring', () => {
    expect(labelFor('perimeter', [0, 0, 72, 0, 72, 72], 'in', 1, 'en')).toBe('2 in');
    expect(labelFor('area', [0, 0, 144, 0, 144, 72], 'in', 1, 'en')).toBe('1 in²');
  });
});

describe('freehand simplification', () => {
  test('points within 0.4 pt of the line are dropped; the ends and the corners stay', () => {
    const wobble = [0, 0, 10, 0.2, 20, -0.3, 30, 0.1, 40, 0, 40, 10, 40.3, 20, 40, 30];
    expect(simplifyPath(wobble)).toEqual([0, 0, 40, 0, 40, 30]);
  });

  test('a huge path is simplified without deep recursion', () => {
    const n = 200_000;
    const pts: number[] = [];
    for (let i = 0; i < n; i++) pts.push(i * 0.01, Math.sin(i / 2000) * 50);
    const out = simplifyPath(pts);
    expect(out.slice(0, 2)).toEqual([0, 0]);
    expect(out.slice(-2)).toEqual(pts.slice(-2));
    expect(out.length).toBeLessThan(pts.length / 100);
  });

  test('one or two points stay as they are', () => {
    expect(simplifyPath([5, 5])).toEqual([5, 5]);
    expect(simplifyPath([5, 5, 6, 6])).toEqual([5, 5, 6, 6]);
  });
});

describe('text selections become lines', () => {
  test('rectangles on one line merge; slivers are dropped; lines are ordered top to bottom', () => {
    const lines = mergeLines([
      { left: 100, top: 50, right: 200, bottom: 62 },
      { left: 10, top: 10, right: 90, bottom: 22 },
      { left: 95, top: 11, right: 180, bottom: 23 },
      { left: 0, top: 30, right: 0.3, bottom: 40 },
    ]);
    expect(lines).toEqual([
      { left: 10, top: 10, right: 180, bottom: 23 },
      { left: 100, top: 50, right: 200, bottom: 62 },
    ]);
  });
});

describe('new records from the tool styles', () => {
  const author = { name: 'Rana', now: Date.UTC(2026, 0, 5, 15, 4) };

  test('a stamp takes the preset label, else the custom text, and a name and date line', () => {
    expect(stampLabel('forComment').label).toBe('For Comment');
    expect(stampLabel('  Paid  ').label).toBe('Paid');
    expect(stampLabel('').label).toBe('Approved');
    const r = stampRecord(2, 100, 200, mergeToolStyle('stamp', { stamp: 'approved', color: '#248A3D' }), author, 'en') as Extract<AnnotationRecord, { kind: 'stamp' }>;
    expect(r.rect).toEqual([25, 176, 175, 224]);
    expect(r.stamp).toEqual({ type: 'preset', label: 'Approved', sub: `Rana · ${stampDate(author.now, 'en')}` });
    expect(r.stamp.type === 'preset' && r.stamp.sub).not.toMatch(/[\u202F\u00A0]/);
  });

  test.each([
    // A page shown upright: as clicked.
    [0, [0, 0, 612, 792], [306, 396], { rect: [231, 372, 381, 420] }],
    // Turned: the rectangle turns with the page, the design stands upright in it.
    [90, [0, 0, 612, 792], [306, 396], { rect: [282, 321, 330, 471], rotation: 90 }],
    // Near an edge: moved inside the page with a 4-point margin.
    [270, [0, 0, 612, 792], [600, 780], { rect: [560, 638, 608, 788], rotation: 270 }],
    // A page smaller than the stamp (100 × 60 points, shown turned): shrunk to fit inside it.
    [90, [0, 0, 100, 60], [50, 30], { rect: [41.68, 4, 58.32, 56], rotation: 90 }],
  ] as const)('a stamp on a page shown at %d° in %j, clicked at %j, is placed at %j', (rotation, box, [x, y], expected) => {
    const placed = placeUpright(x, y, 150, 48, { rotation, box: [...box] });
    expect(placed.rotation).toBe((expected as { rotation?: number }).rotation);
    placed.rect.forEach((v, i) => expect(v).toBeCloseTo(expected.rect[i], 2));
  });

  test.each([
    ['forComment', 'en', 'For Comment'],
    ['forComment', 'ar', 'للتعليق'],
    ['Approved', 'ar', 'موافق عليه'],
    ['', 'ar', 'موافق عليه'],
    ['مدفوع', 'ar', 'مدفوع'],
    ['Paid', 'ar', 'Paid'],
  ] as const)('stamp style %j in %s is labelled %s', (stamp, lang, label) => {
    const r = stampRecord(1, 100, 200, mergeToolStyle('stamp', { stamp, stampDate: false }), author, lang) as Extract<AnnotationRecord, { kind: 'stamp' }>;
    expect(r.stamp).toEqual({ type: 'preset', label });
  });

  test('a sticker is black, 40 points square, centred on the click', () => {
    const r = stickerRecord(1, 50, 60, '✅', author) as Extract<AnnotationRecord, { kind: 'stamp' }>;
    expect(r).toMatchObject({ color: '#000000', rect: [30, 40, 70, 80], stamp: { type: 'sticker', emoji: '✅' } });
  });

  test('clicked shapes need three vertices for polygons and areas, two otherwise', () => {
    expect([minimumVertices('polygon'), minimumVertices('area'), minimumVertices('polyline'), minimumVertices('perimeter')]).toEqual([3, 3, 2, 2]);
  });
});

describe('comments pane items and the text export', () => {
  const rec = (id: string, page: number, top: number, extra: Record<string, unknown>): AnnotationRecord =>
    ({ id, page, author: 'Omar', contents: '', created: 0, modified: 1000 * page, color: '#FFD60A', opacity: 1, replies: [], kind: 'note', rect: [0, top - 22, 22, top], ...extra }) as unknown as AnnotationRecord;

  const items: CommentItem[] = [
    itemOfRecord(rec('a', 5, 700, { contents: 'late' })),
    itemOfRecord(rec('b', 2, 100, { contents: 'low', author: '' })),
    itemOfRecord(rec('c', 2, 600, { kind: 'measure', mode: 'distance', vertices: [0, 600, 72, 600], width: 1, label: '2.54 cm', contents: 'gap' })),
    itemOfRecord(rec('d', 3, 300, { kind: 'stamp', rect: [0, 280, 150, 328], stamp: { type: 'preset', label: 'Void' } })),
  ];

  test('sorting by page puts higher marks first; by date newest first', () => {
    expect(sortItems(items, 'page').map((i) => i.id)).toEqual(['c', 'b', 'd', 'a']);
    expect(sortItems(items, 'date').map((i) => i.id)).toEqual(['a', 'd', 'c', 'b']);
  });

  test('a measurement shows its label and comment; a preset stamp its label; search covers text and author', () => {
    expect(items[2].contents).toBe('2.54 cm — gap');
    expect(items[3].contents).toBe('Void');
    expect(filterItems(items, 'GAP', new Set()).map((i) => i.id)).toEqual(['c']);
    expect(filterItems(items, 'omar', new Set(['stamp'])).map((i) => i.id)).toEqual(['d']);
  });

  test('the export lists the page groups in order with type, author and date, each item with its replies', () => {
    const replies = [
      { id: 're_2', author: '', contents: 'done', created: 9000 },
      { id: 're_1', author: 'Sara', contents: 'agreed', created: 7000 },
    ];
    const text = exportText('Report.pdf', [itemOfRecord(rec('a', 5, 700, { contents: 'late', replies })), items[1]], {
      page: 'Page',
      pageLabel: (p) => String(p),
      typeLabel: (t) => (t === 'note' ? 'Note' : t),
      date: (ms) => `t${ms}`,
    });
    expect(text).toBe(
      [
        'Report.pdf',
        '',
        'Page 2',
        '  • [Note] — (t2000): low',
        '',
        'Page 5',
        '  • [Note] Omar (t5000): late',
        '      ↳ Sara (t7000): agreed',
        '      ↳ — (t9000): done',
        '',
      ].join('\n'),
    );
    expect(exportFileName('Report.PDF')).toBe('Report - Comments.txt');
  });
});

describe('counts in the comments pane', () => {
  // The dictionary's plural forms: English two, Arabic six.
  test.each([
    ['en', 1, '1 item', '1 reply'],
    ['en', 2, '2 items', '2 replies'],
    ['ar', 0, 'لا عناصر', 'لا ردود'],
    ['ar', 1, 'عنصر واحد', 'رد واحد'],
    ['ar', 2, 'عنصران', 'ردان'],
    ['ar', 3, '3 عناصر', '3 ردود'],
    ['ar', 11, '11 عنصرًا', '11 ردًا'],
    ['ar', 100, '100 عنصر', '100 رد'],
  ] as const)('%s %d: %s, %s', (lang, n, items, replies) => {
    expect(lookupCount(commentDict, lang, 'comment.count', n)).toBe(items);
    expect(lookupCount(commentDict, lang, 'comment.replies', n)).toBe(replies);
  });
});
