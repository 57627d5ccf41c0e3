import { act, fireEvent, render, screen } from '@testing-library/react';
import { ThemeProvider } from '@mui/material/styles';
import launcherTheme from '../theme.js';
import UpdateBanner from './UpdateBanner.jsx';
import LauncherApp from '../LauncherApp.jsx';
import { checkLauncherUpdate, downloadAndInstallLauncherUpdate, restartLauncher } from '../bridge.js';
import { deferred, installFakeBridge, removeFakeBridge } from '../../test/fakeBridge.js';

// Only the update calls are stood in for; whatever else the window's other panels call meets no native side.
vi.mock('../bridge.js', async (importOriginal) => ({
  ...(await importOriginal()),
  checkLauncherUpdate: vi.fn(),
  downloadAndInstallLauncherUpdate: vi.fn(),
  restartLauncher: vi.fn(),
}));

const HANDLE = { rid: 3, version: '0.1.46' };

async function renderBanner(checkAnswer = HANDLE) {
  vi.mocked(checkLauncherUpdate).mockResolvedValue(checkAnswer);
  const view = render(
    <ThemeProvider theme={launcherTheme}>
      <UpdateBanner />
    </ThemeProvider>,
  );
  await act(async () => {});
  return view;
}

// Presses "Download" and hands back the channel and the call's outcome.
async function startDownload() {
  const call = deferred();
  let onEvent;
  vi.mocked(downloadAndInstallLauncherUpdate).mockImplementation((_rid, handler) => {
    onEvent = handler;
    return call.promise;
  });
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Download' })));
  return {
    send: (...messages) => act(async () => messages.forEach((message) => onEvent(message))),
    fail: (text) => act(async () => call.reject(text)),
  };
}

const banner = () => screen.getByRole('status');

beforeEach(() => {
  vi.mocked(checkLauncherUpdate).mockReset();
  vi.mocked(downloadAndInstallLauncherUpdate).mockReset();
  vi.mocked(restartLauncher).mockReset();
  delete window.__launcherUpdate;
});

describe('UpdateBanner states', () => {
  it.each([
    ['checking', () => new Promise(() => {})],
    ['idle', () => Promise.resolve(null)],
  ])('draws no element at all while %s', async (_state, answer) => {
    vi.mocked(checkLauncherUpdate).mockImplementation(answer);
    const { container } = render(<UpdateBanner />);
    await act(async () => {});
    expect(container.innerHTML).toBe('');
  });

  it('offers the version in bold primary colour with a "Download" button that downloads the stored handle', async () => {
    await renderBanner();
    expect(banner().textContent).toMatch(/^Launcher update v0\.1\.46 availableDownload$/);
    const version = screen.getByText('v0.1.46');
    expect(version.tagName).toBe('STRONG');
    expect(getComputedStyle(version).fontWeight).toBe('700');
    expect(getComputedStyle(version).color).toBe('rgb(242, 175, 78)');

    await startDownload();
    expect(downloadAndInstallLauncherUpdate).toHaveBeenCalledWith(3, expect.any(Function));
    expect(screen.queryByRole('button', { name: 'Download' })).toBeNull();
  });

  it('shows the percentage in the text and a 120 px bar that does not shrink, then "Restart now"', async () => {
    await renderBanner();
    const download = await startDownload();
    await download.send({ event: 'Started', data: { contentLength: 100 } }, { event: 'Progress', data: { chunkLength: 42 } });
    expect(banner().textContent).toMatch(/^Downloading update\.\.\. 42%$/);
    const bar = screen.getByRole('progressbar');
    expect(bar.getAttribute('aria-valuenow')).toBe('42');
    expect(getComputedStyle(bar).width).toBe('120px');
    expect(getComputedStyle(bar).flexShrink).toBe('0');

    await download.send({ event: 'Finished' });
    expect(banner().textContent).toMatch(/^Update ready!Restart now$/);
    expect(screen.queryByRole('progressbar')).toBeNull();
  });

  it('a bad signature shows "Update ready!" first, then "Update check failed" in the error colour with no button', async () => {
    await renderBanner();
    const download = await startDownload();
    await download.send({ event: 'Started', data: { contentLength: null } }, { event: 'Progress', data: { chunkLength: 7 } }, { event: 'Finished' });
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Restart now']);

    await download.fail('The signature verification failed');
    expect(banner().textContent).toMatch(/^Update check failed$/);
    expect(getComputedStyle(screen.getByText('Update check failed')).color).toBe('rgb(244, 67, 54)');
    expect(screen.queryByRole('button')).toBeNull();
    expect(document.body.textContent).not.toContain('signature');
  });

  it('a refused restart shows nothing and leaves "Restart now" to press again', async () => {
    await renderBanner();
    const download = await startDownload();
    await download.send({ event: 'Started', data: { contentLength: 1 } }, { event: 'Progress', data: { chunkLength: 1 } }, { event: 'Finished' });
    vi.mocked(restartLauncher).mockRejectedValue('Failed to restart the launcher: Permission denied');

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Restart now' })));
    expect(banner().textContent).toMatch(/^Update ready!Restart now$/);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Restart now' })));
    expect(restartLauncher).toHaveBeenCalledTimes(2);
    expect(document.body.textContent).not.toContain('Permission denied');
  });
});

describe('UpdateBanner frame', () => {
  it('is one full-width row with the banner colours, padding and stacking level', async () => {
    await renderBanner();
    const style = getComputedStyle(banner());
    expect(style.display).toBe('flex');
    expect(style.alignItems).toBe('center');
    expect(style.gap).toBe('12px');
    expect([style.paddingTop, style.paddingRight, style.paddingBottom, style.paddingLeft]).toEqual(['8px', '32px', '8px', '32px']);
    expect(style.background).toContain('rgba(242, 175, 78, 0.1)');
    expect(style.borderBottom).toBe('1px solid rgba(242, 175, 78, 0.25)');
    expect(style.zIndex).toBe('10');

    const text = banner().firstElementChild;
    expect(getComputedStyle(text).flexGrow).toBe('1');
    expect(getComputedStyle(text).fontSize).toBe('0.875rem');
    expect(getComputedStyle(text).color).toBe('rgb(255, 255, 255)');
  });

  it('stands first in the window column, above the title bar', async () => {
    vi.mocked(checkLauncherUpdate).mockResolvedValue(HANDLE);
    // The other panels' calls wait for ever.
    const never = () => new Promise(() => {});
    installFakeBridge({ start_download: never, get_config: never });
    vi.stubGlobal('fetch', vi.fn(never));
    const { container } = render(<LauncherApp />);
    await act(async () => {});
    removeFakeBridge();
    vi.unstubAllGlobals();
    const column = container.firstElementChild;
    const [vignette, first, second] = column.children;
    expect(vignette.hasAttribute('aria-hidden')).toBe(true);
    expect(first).toBe(banner());
    expect(second.contains(screen.getByRole('button', { name: 'Settings' }))).toBe(true);
  });
});
