import launcherTheme from './theme.js';

// The text styles come out of the component set's defaults combined with the theme; a wrong weight or a letter
// spacing left over from the default font shows here.
describe('LauncherTheme text styles', () => {
  it.each([
    ['body1', '1rem', 400, 1.5],
    ['body2', '0.875rem', 400, 1.43],
    ['caption', '0.75rem', 400, 1.66],
    ['subtitle1', '1rem', 400, 1.75],
    ['h6', '1.25rem', 500, 1.6],
    ['button', '0.875rem', 600, 1.75],
  ])('%s is %s, weight %d, line height %d', (variant, size, weight, lineHeight) => {
    const style = launcherTheme.typography[variant];
    expect(style.fontFamily).toBe("'Outfit', sans-serif");
    expect(style.fontSize).toBe(size);
    expect(style.fontWeight).toBe(weight);
    expect(style.lineHeight).toBe(lineHeight);
    expect(style.letterSpacing).toBeUndefined();
  });

  it('keeps the dark scheme values the page relies on', () => {
    expect(launcherTheme.palette.mode).toBe('dark');
    expect(launcherTheme.palette.error.main).toBe('#f44336');
    expect(launcherTheme.palette.action.hover).toBe('rgba(255, 255, 255, 0.08)');
    expect(launcherTheme.palette.action.disabled).toBe('rgba(255, 255, 255, 0.3)');
    expect(launcherTheme.spacing(1)).toBe('8px');
    expect(launcherTheme.typography.htmlFontSize).toBe(16);
  });
});
