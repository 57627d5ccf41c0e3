import { formatBytes } from './formatBytes.js';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [Number.NaN, '0 B'],
    [undefined, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1280, '1.3 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024 KB'],
    [1048576, '1 MB'],
    [1234567, '1.2 MB'],
    [5 * 1024 ** 3, '5 GB'],
    [2.5 * 1024 ** 4, '2.5 TB'],
    // Outside the unit list: stays in the nearest unit instead of printing "undefined".
    [0.5, '0.5 B'],
    [3 * 1024 ** 5, '3072 TB'],
  ])('%s bytes read %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it('rounds to the decimals asked for, halves up', () => {
    expect(formatBytes(1234567, 2)).toBe('1.18 MB');
    expect(formatBytes(1536, 0)).toBe('2 KB');
  });
});
