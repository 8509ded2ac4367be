import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS, jobOptions, severalImages, type FormatSettings } from './settings';

const settings = (over: Partial<FormatSettings>): FormatSettings => ({ ...DEFAULT_SETTINGS, ...over });

describe('the dialog choices as job options', () => {
  it.each([
    ['Word, exact layout', { format: 'docx', docxMode: 'exact' }, { docx: { mode: 'exact' } }],
    [
      'Excel, per page, numbers as 1.234,56',
      { format: 'xlsx', sheets: 'perPage', numberStyle: '1.234,56' },
      { xlsx: { sheets: 'perPage', numbers: true, decimal: ',', thousands: '.' } },
    ],
    // Picture slides take their resolution and quality from the image settings.
    [
      'picture slides',
      { format: 'pptx', pptxMode: 'images', dpi: 300, quality: 60 },
      { pptx: { mode: 'images', dpi: 300 }, image: { format: 'png', mode: 'pages', dpi: 300, quality: 0.6 } },
    ],
    ['JPEG pages', { format: 'image', imageFormat: 'jpeg', dpi: 96, quality: 85 }, { image: { format: 'jpeg', mode: 'pages', dpi: 96, quality: 0.85 } }],
    ['CSV of all text, tab separated', { format: 'csv', csvMode: 'lines', separator: 'tab' }, { csv: { mode: 'lines', separator: '\t' } }],
    ['HTML without pictures', { format: 'html', htmlImages: false }, { html: { images: false } }],
    ['text', { format: 'txt' }, {}],
  ] as const)('%s', (_, over, expected) => {
    expect(jobOptions(settings(over as Partial<FormatSettings>), 'Report', [0, 2])).toEqual({ baseName: 'Report', title: 'Report', pages: [0, 2], ...expected });
  });

  it('sends no pages for PDF/A, which always takes the whole document, and passes a known password', () => {
    expect(jobOptions(settings({ format: 'pdfa' }), 'Report', [1], 'secret')).toEqual({ baseName: 'Report', title: 'Report', password: 'secret' });
  });

  it('counts several image files: embedded pictures, or each page of more than one page', () => {
    expect(severalImages(settings({ format: 'image', imageMode: 'extract' }), 1)).toBe(true);
    expect(severalImages(settings({ format: 'image', imageMode: 'pages' }), 2)).toBe(true);
    expect(severalImages(settings({ format: 'image', imageMode: 'pages' }), 1)).toBe(false);
    expect(severalImages(settings({ format: 'image', imageMode: 'merged' }), 9)).toBe(false);
    expect(severalImages(settings({ format: 'docx' }), 9)).toBe(false);
  });
});
