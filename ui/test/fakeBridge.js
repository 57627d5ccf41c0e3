// A stand-in for the framework's page object window.__BRENVIK_IPC__: the page's real bridge module runs on top
// of it, so tests see the exact command names and argument shapes. It records every call, answers from a table
// of handlers, and replays events to the page's subscriptions.

// A handler that rejects with the failure text, as the native side does.
export const rejectWith = (text) => () => Promise.reject(text);

// A promise to answer later, for calls that must stay pending.
export function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// The settings store as the store plugin answers it: load gives a resource id, get gives [value, present].
export function fakeSettingsStore(initial = {}) {
  const values = { ...initial };
  const RID = 1;
  const checkRid = (rid) => (rid === RID ? null : Promise.reject(`resource id ${rid} is invalid`));
  return {
    values,
    handlers: {
      'plugin:store|load': () => RID,
      'plugin:store|get': ({ rid, key }) => checkRid(rid) ?? (Object.hasOwn(values, key) ? [values[key], true] : [null, false]),
      'plugin:store|set': ({ rid, key, value }) => {
        const refused = checkRid(rid);
        if (refused) return refused;
        values[key] = value;
        return null;
      },
    },
  };
}

export function installFakeBridge(handlers = {}) {
  const calls = [];
  const callbacks = new Map();
  const subscriptions = new Map();
  let nextCallback = 1;
  let nextEvent = 1;
  const table = { ...handlers };

  const builtins = {
    'plugin:event|listen': ({ event, handler }) => {
      const id = nextEvent++;
      subscriptions.set(id, { event, handler });
      return id;
    },
    'plugin:event|unlisten': ({ eventId }) => {
      subscriptions.delete(eventId);
      return null;
    },
  };

  const native = {
    invoke(cmd, args) {
      calls.push([cmd, args]);
      const handler = Object.hasOwn(table, cmd) ? table[cmd] : builtins[cmd];
      if (handler === undefined) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(typeof handler === 'function' ? handler(args) : handler);
      } catch (failure) {
        return Promise.reject(failure);
      }
    },
    callback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    uncallback(id) {
      callbacks.delete(id);
    },
  };
  window.__BRENVIK_IPC__ = native;

  return {
    native,
    calls,
    callbacks,
    // Replaces or adds a handler, for answers that change during a test.
    answer(cmd, handler) {
      table[cmd] = handler;
    },
    callsTo(cmd) {
      return calls.filter(([name]) => name === cmd).map(([, args]) => args);
    },
    commands() {
      return calls.map(([name]) => name);
    },
    listening(event) {
      return [...subscriptions.values()].filter((s) => s.event === event).length;
    },
    emit(event, payload = null) {
      for (const [id, subscription] of subscriptions) {
        if (subscription.event === event) callbacks.get(subscription.handler)?.({ event, id, payload });
      }
    },
  };
}

export function removeFakeBridge() {
  delete window.__BRENVIK_IPC__;
}
