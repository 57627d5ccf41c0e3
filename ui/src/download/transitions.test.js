import { INITIAL_DOWNLOAD_RECORD, hasPendingUpdate, isReady, nextDownloadRecord } from './transitions.js';

const at = (state, fields = {}) => ({ state, overallProgress: 45, speed: 900, errors: ['old'], ...fields });
const progress = (received, total, speed) => ({ type: 'progress', payload: { received, total, speed } });
const complete = (success, files, errors = []) => ({ type: 'complete', payload: { success, errors, files_downloaded: files } });

describe('nextDownloadRecord', () => {
  it.each([
    // trigger, from, expected
    ['progress, total 0', progress(0, 0, 0), at('checking'), at('up-to-date', { overallProgress: 100 })],
    ['progress while checking', progress(50, 200, 1024), at('checking'), at('downloading', { overallProgress: 25, speed: 1024 })],
    ['progress while applying keeps applying', progress(1, 4, 7), at('applying'), at('applying', { overallProgress: 25, speed: 7 })],
    ['progress after a failure', progress(1, 2, 3), at('error'), at('downloading', { overallProgress: 50, speed: 3 })],
    ['progress when up to date', progress(1, 2, 3), at('up-to-date'), at('downloading', { overallProgress: 50, speed: 3 })],
    ['progress of a new attempt falls back', progress(10, 100, 5), at('downloading', { overallProgress: 90 }), at('downloading', { overallProgress: 10, speed: 5 })],
    ['progress above the total', progress(300, 200, 1), at('downloading'), at('downloading', { overallProgress: 150, speed: 1 })],
    ['progress without a total moves nothing', { type: 'progress', payload: { received: 5 } }, at('checking'), at('checking')],
    ['progress without a payload moves nothing', { type: 'progress', payload: null }, at('checking'), at('checking')],
    ['complete, nothing downloaded', complete(true, 0, ['x']), at('downloading'), at('up-to-date', { overallProgress: 100, speed: 0, errors: ['x'] })],
    ['complete, files downloaded', complete(true, 12), at('downloading'), at('complete', { overallProgress: 100, speed: 0, errors: [] })],
    ['complete after applying', complete(true, 3), at('applying'), at('complete', { overallProgress: 100, speed: 0, errors: [] })],
    ['complete with failure keeps the bar', complete(false, 0, ['Attempt 4: boom']), at('downloading'), at('error', { speed: 0, errors: ['Attempt 4: boom'] })],
    ['complete without a success flag is a failure', { type: 'complete', payload: {} }, at('downloading'), at('error', { speed: 0, errors: [] })],
    ['update staged', { type: 'staged', payload: null }, at('downloading'), at('pending_update', { overallProgress: 100, speed: 0, errors: [] })],
    ['update staged over the running warning', { type: 'staged' }, at('pending_update', { errors: ['still running'] }), at('pending_update', { overallProgress: 100, speed: 0, errors: [] })],
    ['startDownload keeps the bar', { type: 'start' }, at('error'), at('checking', { errors: [] })],
    ['start_download rejects', { type: 'start-rejected', text: 'no manifest' }, at('checking'), at('error', { errors: ['no manifest'] })],
    ['applyUpdate', { type: 'apply' }, at('pending_update'), at('applying', { errors: [] })],
    [
      'apply_update: still running',
      { type: 'apply-rejected', text: 'The game client is still running. Please close it to finish the update.' },
      at('applying'),
      at('pending_update', { errors: ['The game client is still running. Please close it to finish the update.'] }),
    ],
    ['apply_update: other failure', { type: 'apply-rejected', text: 'No staged update' }, at('applying'), at('error', { errors: ['No staged update'] })],
  ])('%s', (_name, trigger, from, expected) => {
    expect(nextDownloadRecord(from, trigger)).toEqual(expected);
  });

  it('never changes the record it is given', () => {
    const record = Object.freeze(at('downloading'));
    nextDownloadRecord(record, progress(1, 2, 3));
    nextDownloadRecord(record, complete(true, 1));
    expect(record).toEqual(at('downloading'));
  });

  it('walks the typical runs of a page life', () => {
    const run = (triggers) => triggers.reduce(nextDownloadRecord, INITIAL_DOWNLOAD_RECORD).state;
    expect(run([{ type: 'start' }, progress(0, 0, 0), complete(true, 0)])).toBe('up-to-date');
    expect(run([{ type: 'start' }, progress(5, 10, 1), progress(10, 10, 1), complete(true, 4)])).toBe('complete');
    expect(run([{ type: 'start' }, progress(5, 10, 1), { type: 'staged' }, { type: 'apply' }, complete(true, 4)])).toBe('complete');
  });
});

describe('derived flags', () => {
  it.each([
    ['idle', false, false],
    ['checking', false, false],
    ['downloading', false, false],
    ['up-to-date', true, false],
    ['complete', true, false],
    ['error', false, false],
    ['pending_update', false, true],
    ['applying', false, false],
  ])('%s: ready %s, pending %s', (state, ready, pending) => {
    expect(isReady(at(state))).toBe(ready);
    expect(hasPendingUpdate(at(state))).toBe(pending);
  });
});
