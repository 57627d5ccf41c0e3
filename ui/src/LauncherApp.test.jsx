import { act, fireEvent, render, screen, within } from '@testing-library/react';
import LauncherApp from './LauncherApp.jsx';
import { installFakeBridge, removeFakeBridge } from '../test/fakeBridge.js';

const dialogProps = [];
vi.mock('./components/SettingsDialog.jsx', () => ({
  default: (props) => {
    dialogProps.push(props);
    return null;
  },
}));

const never = () => new Promise(() => {});

beforeEach(() => {
  // The panels start their work and wait; nothing here answers.
  installFakeBridge({
    start_download: never,
    get_config: never,
    'plugin:updater|check': never,
    'plugin:window|close': null,
  });
  vi.stubGlobal('fetch', vi.fn(never));
});

afterEach(() => {
  removeFakeBridge();
  vi.unstubAllGlobals();
});

describe('LauncherApp', () => {
  it('opens the settings dialog from the gear and closes it when the dialog asks', () => {
    render(<LauncherApp />);
    expect(dialogProps.at(-1).open).toBe(false);

    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(dialogProps.at(-1).open).toBe(true);

    act(() => dialogProps.at(-1).onClose());
    expect(dialogProps.at(-1).open).toBe(false);
  });

  it('paints the background picture by the URL the build gave it, under a vignette that ignores the mouse', () => {
    const { container } = render(<LauncherApp />);
    const root = container.firstElementChild;
    const style = getComputedStyle(root);
    expect(style.backgroundImage).toContain('/assets/window_bg-test.png');
    expect(style.overflow).toBe('hidden');

    const vignette = root.firstElementChild;
    expect(getComputedStyle(vignette).pointerEvents).toBe('none');
    expect(getComputedStyle(vignette).zIndex).toBe('0');
    // Everything after the vignette is stacked above it.
    for (const child of [...root.children].slice(1)) {
      expect(getComputedStyle(child).position).toBe('relative');
      expect(Number(getComputedStyle(child).zIndex)).toBeGreaterThanOrEqual(1);
    }
  });

  it('places each panel in its grid cell', () => {
    const { container } = render(<LauncherApp />);
    const cell = (name) => within(container.querySelector(`[data-cell="${name}"]`));
    expect(cell('links').getByRole('button', { name: 'Website' })).toBeTruthy();
    expect(cell('news').getByText('News')).toBeTruthy();
    expect(cell('download').getByRole('button', { name: 'Play' })).toBeTruthy();
    expect(cell('download').getByRole('progressbar')).toBeTruthy();
  });
});
