import ProgressBar from './ProgressBar.jsx';
import { renderWithTheme } from '../../test/renderWithTheme.jsx';

const part = (name) => document.querySelector(`[data-part="${name}"]`);
const style = (name) => getComputedStyle(part(name));
const squeeze = (css) => css.replace(/\s+/g, '');

const ACTIVE_GLOW = '0 0 12px rgba(242,175,78,0.5), 0 0 4px rgba(242,175,78,0.3), inset 0 1px 1px rgba(255,255,255,0.3)';
const FULL_GLOW = '0 0 16px rgba(242,175,78,0.6), inset 0 1px 1px rgba(255,255,255,0.3)';

describe('ProgressBar', () => {
  it.each([
    // value, label, fill width, active, fill shadow
    [0, '0.0%', '0%', false, 'none'],
    [45.25, '45.3%', '45.25%', true, ACTIVE_GLOW],
    [99.99, '100.0%', '99.99%', true, ACTIVE_GLOW],
    [100, '100.0%', '100%', false, FULL_GLOW],
    [150, '100.0%', '100%', false, FULL_GLOW],
    [-5, '0.0%', '0%', false, 'none'],
    [Number.NaN, '0.0%', '0%', false, 'none'],
  ])('value %s reads %s', (value, label, width, active, shadow) => {
    renderWithTheme(<ProgressBar value={value} />);
    expect(part('label').textContent).toBe(label);
    expect(style('fill').width).toBe(width);
    expect(squeeze(style('fill').boxShadow)).toBe(squeeze(shadow));
    expect(part('shimmer') !== null).toBe(active);
    expect(style('label').animation.includes('2.5s')).toBe(active);
    expect(part('gloss')).toBeTruthy();
  });

  it('has four rivets and shows the speed line only when a speed is given', () => {
    const { rerender } = renderWithTheme(<ProgressBar value={10} speed="1.5 MB/s" />);
    expect(document.querySelectorAll('[data-part="rivet"]')).toHaveLength(4);
    expect(document.body.textContent).toContain('1.5 MB/s');
    rerender(<ProgressBar value={10} speed="" />);
    expect(document.body.textContent).not.toContain('/s');
  });
});
