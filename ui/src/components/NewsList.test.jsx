import { EntryHeights } from './NewsList.jsx';

// The running sums against plain sums over the same heights.
function check(heights, plain) {
  let sum = 0;
  for (let i = 0; i < plain.length; i++) {
    expect(heights.offset(i)).toBeCloseTo(sum, 6);
    // Any offset inside an entry finds that entry (just past its top: sums round differently).
    expect(heights.indexAt(sum + 0.001)).toBe(i);
    expect(heights.indexAt(sum + plain[i] / 2)).toBe(i);
    sum += plain[i];
  }
  expect(heights.total()).toBeCloseTo(sum, 6);
  expect(heights.indexAt(sum + 1000)).toBe(plain.length - 1);
}

describe('EntryHeights', () => {
  it.each([1, 2, 3, 7, 8, 9, 100, 1025])('holds %i estimated entries', (count) => {
    check(new EntryHeights(count, 69), Array(count).fill(69));
  });

  it('follows measured heights in any order', () => {
    const count = 777;
    const heights = new EntryHeights(count, 69);
    const plain = Array(count).fill(69);
    let seed = 7;
    const random = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    for (let n = 0; n < 500; n++) {
      const index = Math.floor(random() * count);
      const height = 40 + Math.round(random() * 2000) / 10;
      expect(heights.set(index, height)).toBe(Math.abs(height - plain[index]) >= 0.5);
      if (Math.abs(height - plain[index]) >= 0.5) plain[index] = height;
    }
    check(heights, plain);
  });

  it('keeps a height that differs by less than half a pixel', () => {
    const heights = new EntryHeights(3, 69);
    expect(heights.set(1, 69.4)).toBe(false);
    expect(heights.set(1, 70)).toBe(true);
    expect(heights.offset(2)).toBe(139);
  });
});
