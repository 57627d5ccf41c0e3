import { render } from '@testing-library/react';
import Button from '@mui/material/Button';
import { ThemeProvider } from '@mui/material/styles';
import launcherTheme from './theme.js';

// The component styles must reach the drawn component, not only the theme object.
function cssOf(element) {
  const css = [...document.querySelectorAll('style')].map((style) => style.textContent).join('\n');
  const classes = [...element.classList];
  return css
    .split('}')
    .filter((rule) => classes.some((name) => rule.includes(`.${name}`)))
    .join('}\n');
}

describe('LauncherTheme buttons', () => {
  it('draws the filled primary button with the gradient and black text, and its hover gradient', () => {
    const { getByRole } = render(
      <ThemeProvider theme={launcherTheme}>
        <Button variant="contained" color="primary">Play</Button>
      </ThemeProvider>,
    );
    const css = cssOf(getByRole('button'));
    expect(css).toContain('linear-gradient(135deg, #f2af4e 0%, #c98a2e 100%)');
    expect(css).toContain('linear-gradient(135deg, #f5c47a 0%, #f2af4e 100%)');
    expect(css).toMatch(/color:\s*#000/);
    expect(css).toMatch(/text-transform:\s*none/);
  });

  it('leaves outlined buttons without the gradient', () => {
    const { getByRole } = render(
      <ThemeProvider theme={launcherTheme}>
        <Button variant="outlined">Retry</Button>
      </ThemeProvider>,
    );
    expect(cssOf(getByRole('button'))).not.toContain('135deg');
  });
});
