import { act, renderHook } from '@testing-library/react';
import useLauncherUpdate, { CHECK_TIMEOUT_MS, INITIAL_UPDATE, nextUpdate, percentOf } from './useLauncherUpdate.js';
import { checkLauncherUpdate, downloadAndInstallLauncherUpdate, restartLauncher } from '../bridge.js';
import { deferred } from '../../test/fakeBridge.js';

vi.mock('../bridge.js', () => ({
  checkLauncherUpdate: vi.fn(),
  downloadAndInstallLauncherUpdate: vi.fn(),
  restartLauncher: vi.fn(),
}));

const HANDLE = { rid: 4, version: '0.1.46', currentVersion: '0.1.45' };

// The download call stays open; the test sends channel messages and answers it when it likes.
function openDownload() {
  const call = deferred();
  let send;
  vi.mocked(downloadAndInstallLauncherUpdate).mockImplementation((_rid, onEvent) => {
    send = onEvent;
    return call.promise;
  });
  return {
    send: (...messages) => act(async () => messages.forEach((message) => send(message))),
    answer: (value) => act(async () => call.resolve(value)),
    fail: (text) => act(async () => call.reject(text)),
  };
}

async function mountWithUpdate(handle = HANDLE) {
  vi.mocked(checkLauncherUpdate).mockResolvedValue(handle);
  const hook = renderHook(() => useLauncherUpdate());
  await act(async () => {});
  return hook;
}

const started = (contentLength) => ({ event: 'Started', data: { contentLength } });
const chunk = (chunkLength) => ({ event: 'Progress', data: { chunkLength } });
const FINISHED = { event: 'Finished' };

beforeEach(() => {
  vi.mocked(checkLauncherUpdate).mockReset();
  vi.mocked(downloadAndInstallLauncherUpdate).mockReset();
  vi.mocked(restartLauncher).mockReset();
  delete window.__launcherUpdate;
});

afterEach(() => {
  vi.useRealTimers();
});

describe('nextUpdate transitions', () => {
  const record = (state, extra = {}) => ({ state, version: '0.1.46', progress: 40, ...extra });
  it.each([
    [record('checking'), { type: 'check-found', version: '0.2.0' }, { state: 'available', version: '0.2.0', progress: 0 }],
    [record('checking'), { type: 'check-empty' }, record('idle')],
    [record('checking'), { type: 'check-failed' }, record('idle')],
    [record('checking'), { type: 'timeout' }, record('idle')],
    [record('idle'), { type: 'check-found', version: '0.2.0' }, { state: 'available', version: '0.2.0', progress: 0 }],
    [record('idle'), { type: 'timeout' }, record('idle')],
    [record('available'), { type: 'timeout' }, record('available')],
    [record('available'), { type: 'download-started' }, record('downloading', { progress: 0 })],
    [record('downloading'), { type: 'download-progress', received: 1, total: 2 }, record('downloading', { progress: 50 })],
    [record('downloading'), { type: 'download-progress', received: 5, total: 0 }, record('downloading')],
    [record('downloading'), { type: 'timeout' }, record('downloading')],
    [record('downloading'), { type: 'download-finished' }, record('ready', { progress: 100 })],
    [record('downloading'), { type: 'download-failed' }, record('error')],
    [record('ready', { progress: 100 }), { type: 'download-failed' }, record('error', { progress: 100 })],
    // A check answer never disturbs a download already under way.
    [record('downloading'), { type: 'check-found', version: '9.9.9' }, record('downloading')],
    [record('error'), { type: 'check-empty' }, record('error')],
    [record('ready'), { type: 'something else' }, record('ready')],
  ])('%o + %o', (from, change, expected) => {
    expect(nextUpdate(Object.freeze(from), change)).toEqual(expected);
  });

  it.each([
    [1, 3, 33],
    [2, 3, 67],
    [999, 1000, 100],
    [1, 8, 13], // 12.5: a half rounds up
    [0, 10, 0],
    [5, 0, 0],
    [12, 10, 100], // more than the announced length never shows past 100
  ])('%i of %i bytes is %i percent', (received, total, percent) => {
    expect(percentOf(received, total)).toBe(percent);
  });
});

describe('useLauncherUpdate check', () => {
  it('starts in "checking" with the check and the timer together; the timer ends only the waiting', async () => {
    vi.useFakeTimers();
    const check = deferred();
    vi.mocked(checkLauncherUpdate).mockReturnValue(check.promise);
    const { result } = renderHook(() => useLauncherUpdate());
    expect(checkLauncherUpdate).toHaveBeenCalledTimes(1);
    expect(result.current).toMatchObject(INITIAL_UPDATE);

    await act(async () => vi.advanceTimersByTime(CHECK_TIMEOUT_MS - 1));
    expect(result.current.state).toBe('checking');
    await act(async () => vi.advanceTimersByTime(1));
    expect(result.current.state).toBe('idle');

    // Answered 15 s after the start: still offered.
    await act(async () => vi.advanceTimersByTime(5_000));
    await act(async () => check.resolve(HANDLE));
    expect(result.current).toMatchObject({ state: 'available', version: '0.1.46', progress: 0 });
    expect(window.__launcherUpdate).toBe(HANDLE);
    expect(checkLauncherUpdate).toHaveBeenCalledTimes(1);
  });

  it('an early update answer is not undone when the timer fires', async () => {
    vi.useFakeTimers();
    vi.mocked(checkLauncherUpdate).mockResolvedValue(HANDLE);
    const { result } = renderHook(() => useLauncherUpdate());
    await act(async () => {});
    await act(async () => vi.advanceTimersByTime(CHECK_TIMEOUT_MS * 2));
    expect(result.current.state).toBe('available');
  });

  it.each([
    ['null', () => Promise.resolve(null), false],
    ['a rejection', () => Promise.reject('Could not fetch a valid release JSON from the remote'), true],
  ])('a check that answers %s goes to "idle" and stores no handle', async (_name, answer, logged) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(checkLauncherUpdate).mockImplementation(answer);
    const { result } = renderHook(() => useLauncherUpdate());
    await act(async () => {});
    expect(result.current).toMatchObject({ state: 'idle', version: '', progress: 0 });
    expect(window.__launcherUpdate).toBeUndefined();
    if (logged) expect(log).toHaveBeenCalledWith('Update check failed:', 'Could not fetch a valid release JSON from the remote');
    else expect(log).not.toHaveBeenCalled();
    log.mockRestore();
  });

  it('after unmounting, the timer is cancelled and a late answer is ignored', async () => {
    vi.useFakeTimers();
    const check = deferred();
    vi.mocked(checkLauncherUpdate).mockReturnValue(check.promise);
    const { unmount } = renderHook(() => useLauncherUpdate());
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    await act(async () => check.resolve(HANDLE));
    expect(window.__launcherUpdate).toBeUndefined();
  });
});

describe('useLauncherUpdate download', () => {
  it('downloads the stored handle by its rid and follows the messages to "ready"', async () => {
    const { result } = await mountWithUpdate();
    const download = openDownload();
    act(() => {
      result.current.downloadUpdate();
    });
    expect(downloadAndInstallLauncherUpdate).toHaveBeenCalledWith(4, expect.any(Function));
    expect(result.current).toMatchObject({ state: 'downloading', version: '0.1.46', progress: 0 });

    await download.send(started(1000), chunk(250));
    expect(result.current.progress).toBe(25);
    await download.send(chunk(749));
    expect(result.current).toMatchObject({ state: 'downloading', progress: 100 });
    await download.send(chunk(1), { event: 'Unknown', data: {} }, FINISHED);
    expect(result.current).toMatchObject({ state: 'ready', version: '0.1.46', progress: 100 });
    await download.answer(null);
    expect(result.current.state).toBe('ready');
  });

  it.each([
    ['1 of 3', 3, [1], 33],
    ['2 of 3', 3, [1, 1], 67],
    ['999 of 1,000', 1000, [500, 499], 100],
  ])('rounds %s bytes to the nearest percent', async (_name, length, chunks, percent) => {
    const { result } = await mountWithUpdate();
    const download = openDownload();
    act(() => {
      result.current.downloadUpdate();
    });
    await download.send(started(length), ...chunks.map(chunk));
    expect(result.current).toMatchObject({ state: 'downloading', progress: percent });
  });

  it.each([null, 0, undefined])('with an unknown length (%s) progress stays 0 until "Finished" sets 100', async (contentLength) => {
    const { result } = await mountWithUpdate();
    const download = openDownload();
    act(() => {
      result.current.downloadUpdate();
    });
    await download.send(contentLength === undefined ? { event: 'Started', data: {} } : started(contentLength), chunk(4096), chunk(4096));
    expect(result.current).toMatchObject({ state: 'downloading', progress: 0 });
    await download.send(FINISHED);
    expect(result.current).toMatchObject({ state: 'ready', progress: 100 });
  });

  it('a bad signature shows "ready" from "Finished" and then "error"', async () => {
    const { result } = await mountWithUpdate();
    const download = openDownload();
    const states = [];
    act(() => {
      result.current.downloadUpdate();
    });
    await download.send(started(10), chunk(10), FINISHED);
    states.push(result.current.state);
    await download.fail('The signature verification failed');
    states.push(result.current.state);
    expect(states).toEqual(['ready', 'error']);
    expect(result.current.progress).toBe(100);
  });

  it('a download that fails before "Finished" goes to "error" and keeps its progress', async () => {
    const { result } = await mountWithUpdate();
    const download = openDownload();
    act(() => {
      result.current.downloadUpdate();
    });
    await download.send(started(4), chunk(1));
    await download.fail('Download request failed with status: 404 Not Found');
    expect(result.current).toMatchObject({ state: 'error', progress: 25, version: '0.1.46' });
  });

  it('does nothing when no handle is stored', async () => {
    vi.mocked(checkLauncherUpdate).mockResolvedValue(null);
    const { result } = renderHook(() => useLauncherUpdate());
    await act(async () => {});
    await act(() => result.current.downloadUpdate());
    expect(downloadAndInstallLauncherUpdate).not.toHaveBeenCalled();
    expect(result.current.state).toBe('idle');
  });

  it('a refused restart rejects to the caller and leaves "ready" as it was', async () => {
    const { result } = await mountWithUpdate();
    const download = openDownload();
    act(() => {
      result.current.downloadUpdate();
    });
    await download.send(started(1), chunk(1), FINISHED);
    vi.mocked(restartLauncher).mockRejectedValue('Failed to restart the launcher: No such file');
    await act(() => expect(result.current.installUpdate()).rejects.toBe('Failed to restart the launcher: No such file'));
    expect(result.current).toMatchObject({ state: 'ready', progress: 100 });
    expect(restartLauncher).toHaveBeenCalledTimes(1);
  });
});
