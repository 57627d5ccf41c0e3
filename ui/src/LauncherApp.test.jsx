import { act, fireEvent, render, screen } from '@testing-library/react';
import LauncherApp from './LauncherApp.jsx';

const dialogProps = [];
vi.mock('./components/SettingsDialog.jsx', () => ({
  default: (props) => {
    dialogProps.push(props);
    return null;
  },
}));
vi.mock('./bridge.js', () => ({
  startDragging: vi.fn(),
  closeWindow: vi.fn(),
  // The update banner's check, left unanswered: the banner stays empty.
  checkLauncherUpdate: vi.fn(() => new Promise(() => {})),
}));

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
  });
});
