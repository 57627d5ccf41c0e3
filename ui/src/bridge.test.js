import {
  checkLauncherUpdate,
  closeWindow,
  downloadAndInstallLauncherUpdate,
  invoke,
  listen,
  restartLauncher,
  startDragging,
} from './bridge.js';

// A stand-in for the framework's object: records calls and answers from a table.
function installNativeBridge(answers = {}) {
  const calls = [];
  const callbacks = new Map();
  let nextId = 1;
  const native = {
    invoke: vi.fn((cmd, args) => {
      calls.push([cmd, args]);
      const answer = answers[cmd];
      if (answer instanceof Error) return Promise.reject(answer.message);
      return Promise.resolve(typeof answer === 'function' ? answer(args) : (answer ?? null));
    }),
    callback: vi.fn((fn) => {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    }),
    uncallback: vi.fn((id) => callbacks.delete(id)),
  };
  window.__BRENVIK_IPC__ = native;
  return { native, calls, callbacks };
}

afterEach(() => {
  delete window.__BRENVIK_IPC__;
});

describe('bridge', () => {
  it.each([
    ['startDragging', startDragging, 'plugin:window|start_dragging'],
    ['closeWindow', closeWindow, 'plugin:window|close'],
  ])('%s sends %s with no window label of its own', async (_name, call, cmd) => {
    const { calls } = installNativeBridge();
    await call();
    expect(calls).toEqual([[cmd, {}]]);
  });

  it('invoke passes the arguments through and rejects with the native failure text', async () => {
    installNativeBridge({ get_config: (args) => ({ echoed: args }), start_game: new Error('PENDING_UPDATE: apply first') });
    await expect(invoke('get_config', { key: 'CLIENTS' })).resolves.toEqual({ echoed: { key: 'CLIENTS' } });
    await expect(invoke('start_game', { clientName: 'x' })).rejects.toBe('PENDING_UPDATE: apply first');
  });

  it('invoke rejects with a text when the page runs outside the launcher', async () => {
    await expect(invoke('start_download')).rejects.toBe('The launcher bridge is not available');
  });

  it('listen subscribes a callback, delivers events, and the returned function ends it once', async () => {
    const { calls, callbacks, native } = installNativeBridge({ 'plugin:event|listen': 7 });
    const received = [];
    const stop = await listen('download-progress', (message) => received.push(message));

    const [cmd, args] = calls[0];
    expect(cmd).toBe('plugin:event|listen');
    expect(args).toEqual({ event: 'download-progress', target: { kind: 'Any' }, handler: args.handler });
    callbacks.get(args.handler)({ event: 'download-progress', id: 7, payload: { received: 1 } });
    expect(received).toEqual([{ event: 'download-progress', id: 7, payload: { received: 1 } }]);

    await stop();
    await stop();
    expect(calls.slice(1)).toEqual([['plugin:event|unlisten', { event: 'download-progress', eventId: 7 }]]);
    expect(native.uncallback).toHaveBeenCalledTimes(1);
    expect(callbacks.has(args.handler)).toBe(false);
  });

  it('a refused listen drops its callback and rejects', async () => {
    const { callbacks } = installNativeBridge({ 'plugin:event|listen': new Error('Command plugin:event|listen not allowed by ACL') });
    await expect(listen('update-staged', () => {})).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    expect(callbacks.size).toBe(0);
  });
});

describe('bridge: launcher self-update', () => {
  it.each([
    ['checkLauncherUpdate', checkLauncherUpdate, 'plugin:updater|check'],
    ['restartLauncher', restartLauncher, 'plugin:process|restart'],
  ])('%s sends %s with an empty argument object', async (_name, call, cmd) => {
    const { calls } = installNativeBridge();
    await call();
    expect(calls).toEqual([[cmd, {}]]);
  });

  it.each([
    ['answers', null, (call) => expect(call).resolves.toBeNull()],
    ['rejects', new Error('The signature verification failed'), (call) => expect(call).rejects.toBe('The signature verification failed')],
  ])('download_and_install sends {onEvent: {"__channel__": id}, rid}, delivers the messages and drops the channel when it %s', async (_n, answer, outcome) => {
    const received = [];
    let sentText;
    const { native, callbacks } = installNativeBridge({
      'plugin:updater|download_and_install': (args) => {
        // What the framework's bridge posts: the call as JSON text.
        sentText = JSON.stringify(args);
        const channel = callbacks.get(args.onEvent.toJSON().__channel__);
        channel({ event: 'Started', data: { contentLength: 2 } });
        channel({ event: 'Progress', data: { chunkLength: 2 } });
        channel({ event: 'Finished' });
        if (answer instanceof Error) throw answer.message;
        return answer;
      },
    });
    const call = downloadAndInstallLauncherUpdate(9, (message) => received.push(message.event));
    await outcome(call);

    const [channelId] = native.callback.mock.results.map((r) => r.value);
    expect(JSON.parse(sentText)).toEqual({ onEvent: { __channel__: channelId }, rid: 9 });
    expect(received).toEqual(['Started', 'Progress', 'Finished']);
    expect(native.uncallback).toHaveBeenCalledWith(channelId);
    expect(callbacks.size).toBe(0);
  });
});
