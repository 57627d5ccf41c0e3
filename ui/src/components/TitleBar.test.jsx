import { act, fireEvent, render, screen } from '@testing-library/react';
import { ThemeProvider } from '@mui/material/styles';
import launcherTheme from '../theme.js';
import TitleBar from './TitleBar.jsx';
import { closeWindow, startDragging } from '../bridge.js';

vi.mock('../bridge.js', () => ({
  startDragging: vi.fn(),
  closeWindow: vi.fn(),
}));

function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function renderBar() {
  const onSettingsClick = vi.fn();
  render(
    <ThemeProvider theme={launcherTheme}>
      <TitleBar onSettingsClick={onSettingsClick} />
    </ThemeProvider>,
  );
  const gear = screen.getByRole('button', { name: 'Settings' });
  const cross = screen.getByRole('button', { name: 'Close' });
  return { bar: gear.parentElement, gear, cross, onSettingsClick };
}

beforeEach(() => {
  vi.mocked(startDragging).mockReset().mockResolvedValue(null);
  vi.mocked(closeWindow).mockReset().mockResolvedValue(null);
});

describe('TitleBar dragging', () => {
  it.each([
    ['left', 0],
    ['middle', 1],
    ['right', 2],
  ])('a %s press on the empty bar starts one drag', async (_name, button) => {
    const { bar } = renderBar();
    await act(async () => fireEvent.mouseDown(bar, { button }));
    expect(startDragging).toHaveBeenCalledTimes(1);
    expect(closeWindow).not.toHaveBeenCalled();
  });

  it.each(['Settings', 'Close'])('a press on the %s button or its icon starts no drag', async (name) => {
    renderBar();
    const button = screen.getByRole('button', { name });
    await act(async () => {
      fireEvent.mouseDown(button, { button: 0 });
      fireEvent.mouseDown(button.querySelector('svg'), { button: 0 });
      fireEvent.mouseDown(button.querySelector('path'), { button: 2 });
    });
    expect(startDragging).not.toHaveBeenCalled();
  });

  it('shows the grabbing cursor only while the drag request is pending', async () => {
    const pending = deferred();
    vi.mocked(startDragging).mockReturnValue(pending.promise);
    const { bar } = renderBar();
    expect(getComputedStyle(bar).cursor).toBe('default');

    await act(async () => fireEvent.mouseDown(bar, { button: 0 }));
    expect(getComputedStyle(bar).cursor).toBe('grabbing');

    await act(async () => pending.resolve(null));
    expect(getComputedStyle(bar).cursor).toBe('default');
  });

  it('clears the grabbing cursor when the drag request is refused', async () => {
    const pending = deferred();
    vi.mocked(startDragging).mockReturnValue(pending.promise);
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { bar } = renderBar();

    await act(async () => fireEvent.mouseDown(bar, { button: 0 }));
    expect(getComputedStyle(bar).cursor).toBe('grabbing');
    await act(async () => pending.reject('Command plugin:window|start_dragging not allowed by ACL'));

    expect(getComputedStyle(bar).cursor).toBe('default');
    expect(log).toHaveBeenCalled();
    log.mockRestore();
  });
});

describe('TitleBar buttons', () => {
  it('the cross asks to close at once without waiting for the answer', async () => {
    vi.mocked(closeWindow).mockReturnValue(new Promise(() => {}));
    const { cross, onSettingsClick } = renderBar();
    fireEvent.click(cross);
    // Synchronously, before any answer could have arrived.
    expect(closeWindow).toHaveBeenCalledTimes(1);
    expect(onSettingsClick).not.toHaveBeenCalled();
  });

  it('a refused close does not escape as an unhandled rejection', async () => {
    vi.mocked(closeWindow).mockRejectedValue('window gone');
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { cross } = renderBar();
    await act(async () => fireEvent.click(cross));
    expect(log).toHaveBeenCalledWith('Failed to close the window:', 'window gone');
    log.mockRestore();
  });

  it('the gear calls onSettingsClick without arguments and leaves the window alone', () => {
    const { gear, onSettingsClick } = renderBar();
    fireEvent.click(gear);
    expect(onSettingsClick).toHaveBeenCalledTimes(1);
    expect(onSettingsClick).toHaveBeenCalledWith();
    expect(closeWindow).not.toHaveBeenCalled();
    expect(startDragging).not.toHaveBeenCalled();
  });
});
