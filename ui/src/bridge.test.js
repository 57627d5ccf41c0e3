import {
  checkLauncherUpdate,
  closeWindow,
  downloadAndInstallLauncherUpdate,
  invoke,
  listen,
  loadStore,
  openUrl,
  restartLauncher,
  startDragging,
  storeGet,
  storeSet,
} from './bridge.js';
import { installFakeBridge, rejectWith, removeFakeBridge } from '../test/fakeBridge.js';

afterEach(removeFakeBridge);

describe('bridge', () => {
  // The names and argument shapes the framework's plugins take.
  it.each([
    ['startDragging', () => startDragging(), ['plugin:window|start_dragging', {}]],
    ['closeWindow', () => closeWindow(), ['plugin:window|close', {}]],
    [
      'loadStore',
      () => loadStore('settings.json', { autoSave: true, defaults: {} }),
      ['plugin:store|load', { path: 'settings.json', options: { autoSave: true, defaults: {} } }],
    ],
    ['storeGet', () => storeGet(3, 'autoPlay'), ['plugin:store|get', { rid: 3, key: 'autoPlay' }]],
    ['storeSet', () => storeSet(3, 'autoPlay', false), ['plugin:store|set', { rid: 3, key: 'autoPlay', value: false }]],
    ['openUrl', () => openUrl('https://example.com/'), ['plugin:opener|open_url', { url: 'https://example.com/' }]],
  ])('%s sends its plugin command', async (_name, call, expected) => {
    const fake = installFakeBridge({ [expected[0]]: null });
    await call();
    expect(fake.calls).toEqual([expected]);
  });

  it('invoke passes the arguments through and rejects with the native failure text', async () => {
    installFakeBridge({ get_config: (args) => ({ echoed: args }), start_game: rejectWith('PENDING_UPDATE: apply first') });
    await expect(invoke('get_config', { key: 'CLIENTS' })).resolves.toEqual({ echoed: { key: 'CLIENTS' } });
    await expect(invoke('start_game', { clientName: 'x' })).rejects.toBe('PENDING_UPDATE: apply first');
  });

  it('invoke rejects with a text when the page runs outside the launcher', async () => {
    await expect(invoke('start_download')).rejects.toBe('The launcher bridge is not available');
  });

  it('listen subscribes a callback, delivers events, and the returned function ends it once', async () => {
    const fake = installFakeBridge();
    const uncallback = vi.spyOn(fake.native, 'uncallback');
    const received = [];
    const stop = await listen('download-progress', (message) => received.push(message));

    const [cmd, args] = fake.calls[0];
    expect(cmd).toBe('plugin:event|listen');
    expect(args).toEqual({ event: 'download-progress', target: { kind: 'Any' }, handler: args.handler });
    fake.emit('download-progress', { received: 1 });
    expect(received).toEqual([{ event: 'download-progress', id: 1, payload: { received: 1 } }]);

    await stop();
    await stop();
    expect(fake.calls.slice(1)).toEqual([['plugin:event|unlisten', { event: 'download-progress', eventId: 1 }]]);
    expect(uncallback).toHaveBeenCalledTimes(1);
    expect(fake.callbacks.has(args.handler)).toBe(false);
  });

  it('a refused listen drops its callback and rejects', async () => {
    const fake = installFakeBridge({ 'plugin:event|listen': rejectWith('Command plugin:event|listen not allowed by ACL') });
    await expect(listen('update-staged', () => {})).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    expect(fake.callbacks.size).toBe(0);
  });
});

describe('bridge: launcher self-update', () => {
  it.each([
    ['checkLauncherUpdate', checkLauncherUpdate, 'plugin:updater|check'],
    ['restartLauncher', restartLauncher, 'plugin:process|restart'],
  ])('%s sends %s with an empty argument object', async (_name, call, cmd) => {
    const fake = installFakeBridge({ [cmd]: null });
    await call();
    expect(fake.calls).toEqual([[cmd, {}]]);
  });

  it.each([
    ['answers', () => null, (call) => expect(call).resolves.toBeNull()],
    ['rejects', rejectWith('The signature verification failed'), (call) => expect(call).rejects.toBe('The signature verification failed')],
  ])('download_and_install sends {onEvent: {"__channel__": id}, rid}, delivers the messages and drops the channel when it %s', async (_n, answer, outcome) => {
    const received = [];
    let sentText;
    const fake = installFakeBridge({
      'plugin:updater|download_and_install': (args) => {
        // What the framework's bridge posts: the call as JSON text.
        sentText = JSON.stringify(args);
        const channel = fake.callbacks.get(args.onEvent.toJSON().__channel__);
        channel({ event: 'Started', data: { contentLength: 2 } });
        channel({ event: 'Progress', data: { chunkLength: 2 } });
        channel({ event: 'Finished' });
        return answer();
      },
    });
    const uncallback = vi.spyOn(fake.native, 'uncallback');
    await outcome(downloadAndInstallLauncherUpdate(9, (message) => received.push(message.event)));

    const { onEvent } = JSON.parse(sentText);
    expect(JSON.parse(sentText)).toEqual({ onEvent: { __channel__: onEvent.__channel__ }, rid: 9 });
    expect(typeof onEvent.__channel__).toBe('number');
    expect(received).toEqual(['Started', 'Progress', 'Finished']);
    expect(uncallback).toHaveBeenCalledWith(onEvent.__channel__);
    expect(fake.callbacks.size).toBe(0);
  });
});
