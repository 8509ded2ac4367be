import { describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { PageRangeControl, pagesOfChoice, type PageRangeValue } from './PageRangeControl';

const render = (value: PageRangeValue, currentPage = 3) =>
  renderToStaticMarkup(<PageRangeControl value={value} onChange={() => undefined} pageCount={10} currentPage={currentPage} />);

describe('PageRangeControl', () => {
  it('shows the three choices with the current page number and no field until Custom is chosen', () => {
    const html = render({ choice: 'all', text: '' }, 42);
    expect(html).toContain('>Pages<');
    expect(html).toContain('>All<');
    expect(html).toContain('>Current (10)<'); // clamped to the page count
    expect(html).toContain('>Custom<');
    expect(html).not.toContain('<input');
  });

  it.each([
    ['', false, null],
    ['   ', false, null],
    ['2-4, 9-', false, [1, 2, 3, 8, 9]],
    ['3-1', true, null],
    ['1-11', true, null],
  ])('custom text %j: invalid %s, pages %j', (text, invalid, pages) => {
    const value: PageRangeValue = { choice: 'custom', text };
    expect(render(value)).toContain(`aria-invalid="${invalid}"`);
    expect(pagesOfChoice(value, 10, 3)).toEqual(pages);
  });
});
