import { closeWindow, invoke, listen, startDragging } from './bridge.js';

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
