import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import NewsItem from './NewsItem.jsx';

// Only the entries near the visible part of the scrolled body are drawn, so a list of many thousands of entries
// draws as fast as a short one; the others keep their place in the scroll height and are drawn when scrolled to.
export const ESTIMATED_ENTRY_HEIGHT = 69; // one line of title; an entry's real height replaces it once drawn
const OVERSCAN_PX = 600; // drawn above and below the visible part

// The entries' heights with their running sums (a Fenwick tree): an entry's offset, and the entry at an offset,
// in logarithmic time.
export class EntryHeights {
  constructor(count, estimate) {
    this.count = count;
    this.heights = new Float64Array(count).fill(estimate);
    this.sums = new Float64Array(count + 1);
    for (let i = 1; i <= count; i++) {
      this.sums[i] += estimate;
      const parent = i + (i & -i);
      if (parent <= count) this.sums[parent] += this.sums[i];
    }
    this.top = 1;
    while (this.top * 2 <= count) this.top *= 2;
  }

  // Whether the height changed; differences below half a pixel are rounding.
  set(index, height) {
    const change = height - this.heights[index];
    if (Math.abs(change) < 0.5) return false;
    this.heights[index] = height;
    for (let i = index + 1; i <= this.count; i += i & -i) this.sums[i] += change;
    return true;
  }

  // The sum of the heights of the entries before index.
  offset(index) {
    let sum = 0;
    for (let i = index; i > 0; i -= i & -i) sum += this.sums[i];
    return sum;
  }

  total() {
    return this.offset(this.count);
  }

  // The entry that covers offset y (the last one below the end).
  indexAt(y) {
    let index = 0;
    let rest = y;
    for (let step = this.top; step > 0; step >>= 1) {
      if (index + step <= this.count && this.sums[index + step] <= rest) {
        index += step;
        rest -= this.sums[index];
      }
    }
    return Math.min(index, this.count - 1);
  }
}

export default function NewsList({ items, scroller }) {
  const heights = useMemo(() => new EntryHeights(items.length, ESTIMATED_ENTRY_HEIGHT), [items]);
  const [view, setView] = useState({ top: 0, height: 0 });
  const [, setMeasured] = useState(0);
  const rows = useRef(new Map());

  useLayoutEffect(() => {
    const body = scroller.current;
    if (!body) return undefined;
    const follow = () => setView({ top: body.scrollTop, height: body.clientHeight });
    follow();
    body.addEventListener('scroll', follow, { passive: true });
    const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(follow) : null;
    resized?.observe(body);
    return () => {
      body.removeEventListener('scroll', follow);
      resized?.disconnect();
    };
  }, [scroller]);

  // The drawn entries' real heights; an entry not laid out (height 0) keeps the estimate.
  useLayoutEffect(() => {
    let changed = false;
    for (const [index, row] of rows.current) {
      const height = row.getBoundingClientRect().height;
      if (height > 0 && heights.set(index, height)) changed = true;
    }
    if (changed) setMeasured((n) => n + 1);
  });

  const visible = view.height > 0 ? view.height : window.innerHeight;
  const first = heights.indexAt(Math.max(0, view.top - OVERSCAN_PX));
  const last = heights.indexAt(view.top + visible + OVERSCAN_PX);
  const drawn = [];
  for (let index = first; index <= last; index++) {
    const item = items[index];
    drawn.push(
      <div
        key={index}
        ref={(row) => {
          if (row) rows.current.set(index, row);
          else rows.current.delete(index);
        }}
      >
        <NewsItem type={item.type} title={item.title} date={item.date} link={item.link} />
      </div>,
    );
  }

  return (
    <div style={{ position: 'relative', height: heights.total() }}>
      <div style={{ position: 'absolute', top: heights.offset(first), left: 0, right: 0 }}>{drawn}</div>
    </div>
  );
}
