import { act, fireEvent, screen } from '@testing-library/react';
import DownloadPanel from './DownloadPanel.jsx';
import { deferred, fakeSettingsStore, installFakeBridge, rejectWith, removeFakeBridge } from '../../test/fakeBridge.js';
import { renderWithTheme, settle } from '../../test/renderWithTheme.jsx';

const CLIENTS = { '64-bit DirectX': 'brenvik_dx.exe', '64-bit OpenGL': 'brenvik_gl.exe' };
const STILL_RUNNING = 'The game client is still running. Please close it to finish the update.';
const STAGED_TEXT = 'A new update has been downloaded. Close the game to finish the update.';
const RUNNING_TEXT = 'The game is still running! You must close it before the update can be applied.';

const progress = (received, total, speed) => ['download-progress', { received, total, speed }];
const complete = (success, files = 0) => ['download-complete', { success, errors: success ? [] : ['boom'], files_downloaded: files }];
const staged = ['update-staged', null];

let fake;
let store;

async function renderPanel({ settings = {}, ...handlers } = {}) {
  store = fakeSettingsStore(settings);
  fake = installFakeBridge({
    start_download: () => new Promise(() => {}),
    get_config: ({ key }) => (key === 'CLIENTS' ? CLIENTS : Promise.reject(`Config key '${key}' not set`)),
    get_graphics_engine: 2,
    start_game: null,
    'plugin:window|close': null,
    ...store.handlers,
    ...handlers,
  });
  const view = renderWithTheme(<DownloadPanel />);
  await settle();
  return view;
}

async function emit(...events) {
  for (const [event, payload] of events) {
    await act(async () => fake.emit(event, payload));
  }
  await settle();
}

const button = (name) => screen.queryByRole('button', { name });
const label = () => document.querySelector('[data-part="label"]').textContent;
const speedLine = () => screen.queryByText(/\/s$/)?.textContent ?? null;
const notices = () => screen.queryAllByRole('status').map((n) => n.textContent);

afterEach(() => {
  removeFakeBridge();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('DownloadPanel start', () => {
  it('subscribes to the three events, then starts the check, then picks the client; ends the subscriptions when it goes away', async () => {
    const { unmount } = await renderPanel();
    const commands = fake.commands();
    const listens = fake.callsTo('plugin:event|listen').map((args) => args.event);
    expect(listens.sort()).toEqual(['download-complete', 'download-progress', 'update-staged']);
    expect(commands.lastIndexOf('plugin:event|listen')).toBeLessThan(commands.indexOf('start_download'));
    expect(commands.indexOf('start_download')).toBeLessThan(commands.indexOf('get_config'));
    expect(fake.callsTo('start_download')).toEqual([{}]);

    unmount();
    await settle();
    for (const event of listens) expect(fake.listening(event)).toBe(0);
  });
});

describe('DownloadPanel shows the record', () => {
  it.each([
    ['checking', [], { label: '0.0%', speed: null, notices: [], buttons: ['Play'], playEnabled: false }],
    ['downloading', [progress(512, 1024, 1536)], { label: '50.0%', speed: '1.5 KB/s', notices: [], buttons: ['Play'], playEnabled: false }],
    ['downloading, no speed', [progress(1, 4)], { label: '25.0%', speed: '0 B/s', notices: [], buttons: ['Play'], playEnabled: false }],
    ['up to date', [progress(0, 0, 0), complete(true, 0)], { label: '100.0%', speed: null, notices: [], buttons: ['Play'], playEnabled: true }],
    ['complete', [progress(10, 10, 9), complete(true, 3)], { label: '100.0%', speed: null, notices: [], buttons: ['Play'], playEnabled: true }],
    ['failed at 45%', [progress(45, 100, 9), complete(false)], { label: '45.0%', speed: null, notices: [], buttons: ['Retry', 'Play'], playEnabled: false }],
    ['staged', [progress(5, 10, 9), staged], { label: '100.0%', speed: null, notices: [STAGED_TEXT], buttons: ['Apply Update'] }],
    ['over 100', [progress(300, 200, 1)], { label: '100.0%', speed: '1 B/s', notices: [], buttons: ['Play'], playEnabled: false }],
  ])('%s', async (_name, events, expected) => {
    await renderPanel();
    await emit(...events);
    expect(label()).toBe(expected.label);
    expect(speedLine()).toBe(expected.speed);
    expect(notices()).toEqual(expected.notices);
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(expected.buttons);
    if ('playEnabled' in expected) expect(button('Play').disabled).toBe(!expected.playEnabled);
  });

  it('draws "Play" with its glow only while ready; disabled it keeps the gradient and dims its text', async () => {
    await renderPanel();
    const look = () => getComputedStyle(button('Play'));
    expect(look().boxShadow).toBe('none');
    expect(look().color).toBe('rgba(255, 255, 255, 0.3)');
    expect(look().background).toContain('linear-gradient(135deg, rgb(242, 175, 78) 0%, rgb(201, 138, 46) 100%)');
    await emit(complete(true, 0));
    expect(look().boxShadow.replace(/\s+/g, '')).toBe('0020pxrgba(242,175,78,0.3)');
    expect(look().color).toBe('rgb(0, 0, 0)');
  });

  it('keeps the bar active at the value of a failure, through "Retry"', async () => {
    await renderPanel();
    await emit(progress(45, 100, 1), complete(false));
    const shimmer = () => document.querySelector('[data-part="shimmer"]');
    expect(button('Retry')).toBeTruthy();
    expect(shimmer()).toBeTruthy();

    fake.answer('start_download', () => new Promise(() => {}));
    fireEvent.click(button('Retry'));
    await settle();
    expect(fake.callsTo('start_download')).toHaveLength(2);
    expect(button('Retry')).toBeNull();
    expect(label()).toBe('45.0%');
    expect(shimmer()).toBeTruthy();
  });
});

describe('DownloadPanel auto-play', () => {
  it.each([
    ['on', 1, { autoPlay: true }],
    ['absent', 0, {}],
    ['off', 0, { autoPlay: false }],
    ['not a boolean', 0, { autoPlay: 'yes' }],
  ])('with "autoPlay" %s starts the game %i times in a page life', async (_name, starts, settings) => {
    await renderPanel({ settings: { ...settings, closeOnLaunch: false } });
    await emit(progress(0, 0, 0), complete(true, 0));
    // A later ready state (after a repair) never starts the game by itself.
    await emit(progress(1, 2, 3), complete(true, 5));
    expect(fake.callsTo('start_game')).toEqual(Array(starts).fill({ clientName: '64-bit OpenGL' }));
    expect(fake.callsTo('plugin:store|get').filter((args) => args.key === 'autoPlay')).toHaveLength(1);
  });

  it('starts nothing, now or later, when the client name is not chosen yet at the first ready state', async () => {
    const clients = deferred();
    await renderPanel({ settings: { autoPlay: true }, get_config: () => clients.promise });
    await emit(complete(true, 0));
    clients.resolve(CLIENTS);
    await settle();
    await emit(progress(1, 2, 3), complete(true, 1));
    expect(fake.callsTo('start_game')).toEqual([]);
  });
});

describe('DownloadPanel launchGame', () => {
  async function readyPanel(options) {
    await renderPanel(options);
    await emit(complete(true, 0));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  }

  it.each([
    ['absent', true, {}],
    ['true', true, { closeOnLaunch: true }],
    ['false', false, { closeOnLaunch: false }],
  ])('with "closeOnLaunch" %s, closing the window 2,000 ms after the start is %s', async (_name, closes, settings) => {
    await readyPanel({ settings });
    fireEvent.click(button('Play'));
    await settle();
    expect(fake.callsTo('start_game')).toEqual([{ clientName: '64-bit OpenGL' }]);

    await act(async () => vi.advanceTimersByTime(1999));
    expect(fake.callsTo('plugin:window|close')).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(fake.callsTo('plugin:window|close')).toHaveLength(closes ? 1 : 0);
    expect(button('Play').disabled).toBe(false);
  });

  it('starts again on every press while the window stays', async () => {
    await readyPanel({ settings: { closeOnLaunch: false } });
    fireEvent.click(button('Play'));
    await settle();
    fireEvent.click(button('Play'));
    await settle();
    expect(fake.callsTo('start_game')).toHaveLength(2);
  });

  it.each([
    ['a pending update', rejectWith('PENDING_UPDATE:A new update has been downloaded.'), null, ['warn', 'Game launch blocked: pending update']],
    ['another refusal', rejectWith("Client executable not found: brenv/x.exe"), null, ['error', 'Failed to start game:', "Client executable not found: brenv/x.exe"]],
    ['a store failure after the start', null, rejectWith('store gone'), ['error', 'Failed to start game:', 'store gone']],
  ])('on %s logs and keeps the window open', async (_name, startGame, load, logged) => {
    await readyPanel({ start_game: startGame ?? null });
    if (load) fake.answer('plugin:store|load', load);
    const log = { warn: vi.spyOn(console, 'warn').mockImplementation(() => {}), error: vi.spyOn(console, 'error').mockImplementation(() => {}) };
    fireEvent.click(button('Play'));
    await settle();
    await act(async () => vi.advanceTimersByTime(5000));
    const [level, ...args] = logged;
    expect(log[level]).toHaveBeenCalledWith(...args);
    expect(fake.callsTo('plugin:window|close')).toHaveLength(0);
    expect(button('Play').disabled).toBe(false);
  });
});

describe('DownloadPanel pending update', () => {
  it('shows the running warning after a "still running" refusal until the state leaves "pending_update"', async () => {
    const applying = [];
    await renderPanel({
      apply_update: () => {
        const answer = deferred();
        applying.push(answer);
        return answer.promise;
      },
    });
    await emit(staged);
    expect(notices()).toEqual([STAGED_TEXT]);

    fireEvent.click(button('Apply Update'));
    await settle();
    expect(notices()).toEqual(['Applying update...']);
    expect(button('Play').disabled).toBe(true);
    await act(async () => applying[0].reject(STILL_RUNNING));
    await settle();
    expect(notices()).toEqual([RUNNING_TEXT]);
    expect(button('Apply Update')).toBeTruthy();

    // A further staging while the warning shows leaves it shown.
    await emit(staged);
    expect(notices()).toEqual([RUNNING_TEXT]);

    fireEvent.click(button('Apply Update'));
    await settle();
    expect(notices()).toEqual(['Applying update...']);
    await act(async () => applying[1].reject(STILL_RUNNING));
    await settle();
    expect(notices()).toEqual([RUNNING_TEXT]);

    fireEvent.click(button('Apply Update'));
    await settle();
    await emit(complete(true, 7));
    await act(async () => applying[2].resolve(null));
    await settle();
    expect(notices()).toEqual([]);
    expect(button('Play').disabled).toBe(false);

    // Staged again later: the amber notice, not the old warning.
    await emit(staged);
    expect(notices()).toEqual([STAGED_TEXT]);
  });

  it('goes to "Retry" when applying fails for another reason', async () => {
    await renderPanel({ apply_update: rejectWith('No staged update') });
    await emit(staged);
    fireEvent.click(button('Apply Update'));
    await settle();
    expect(notices()).toEqual([]);
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Retry', 'Play']);
  });
});
