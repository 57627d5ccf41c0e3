import { act, render } from '@testing-library/react';
import { ThemeProvider } from '@mui/material/styles';
import launcherTheme from '../src/theme.js';

function Themed({ children }) {
  return <ThemeProvider theme={launcherTheme}>{children}</ThemeProvider>;
}

// As a wrapper, so a rerender keeps the component and its state.
export function renderWithTheme(element) {
  return render(element, { wrapper: Themed });
}

// Lets pending answers and the effects they cause run; works with fake timers too.
export async function settle() {
  await act(async () => {
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
  });
}
