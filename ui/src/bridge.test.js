import { closeWindow, invoke, listen, loadStore, openUrl, startDragging, storeGet, storeSet } from './bridge.js';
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
