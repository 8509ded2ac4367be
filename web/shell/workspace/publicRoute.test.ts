import { expect, it } from 'vitest';
import { publicRoute } from './publicRoute';

it.each([
  ['/s/abc123', { page: 'share', token: 'abc123' }],
  ['/sign/t%20k/', { page: 'sign', token: 't k' }],
  ['/capture/xyz', { page: 'capture', token: 'xyz' }],
  ['/', null],
  ['/s/', null],
  ['/s/a/b', null],
  ['/share/abc', null],
  // a malformed escape is no page rather than a crash of the whole window
  ['/s/%E0%A4%A', null],
])('%s → %o', (path, expected) => {
  expect(publicRoute(path)).toEqual(expected);
});
