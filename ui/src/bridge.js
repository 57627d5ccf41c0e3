// The page's one way to the native side. Every call goes through the framework's internal object
// window.__BRENVIK_IPC__; no other module touches it, and the page defines no global of its own.

const MISSING_BRIDGE = 'The launcher bridge is not available';

function nativeBridge() {
  const bridge = window.__BRENVIK_IPC__;
  if (!bridge) throw MISSING_BRIDGE;
  return bridge;
}

// Answers the command's JSON value, or rejects with the failure text.
export function invoke(cmd, args = {}) {
  try {
    return Promise.resolve(nativeBridge().invoke(cmd, args));
  } catch (failure) {
    return Promise.reject(failure);
  }
}

// Subscribes `handler` to the event; it is called with {event, id, payload}.
// Resolves to a function that ends the subscription.
export async function listen(event, handler) {
  const bridge = nativeBridge();
  const callbackId = bridge.callback(handler, false);
  let eventId;
  try {
    eventId = await bridge.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callbackId });
  } catch (failure) {
    bridge.uncallback(callbackId);
    throw failure;
  }
  let ended = false;
  return () => {
    if (ended) return Promise.resolve();
    ended = true;
    return unlisten(event, eventId).finally(() => bridge.uncallback(callbackId));
  };
}

export function unlisten(event, eventId) {
  return invoke('plugin:event|unlisten', { event, eventId });
}

// The framework names the calling window itself, so both take no label.
export function startDragging() {
  return invoke('plugin:window|start_dragging');
}

export function closeWindow() {
  return invoke('plugin:window|close');
}

// Settings store and opener. The store answers a resource id from load; get answers [value, present].
export function loadStore(path, options) {
  return invoke('plugin:store|load', { path, options });
}

export function storeGet(rid, key) {
  return invoke('plugin:store|get', { rid, key });
}

export function storeSet(rid, key, value) {
  return invoke('plugin:store|set', { rid, key, value });
}

// The system's default handler opens the address; the framework refuses addresses outside the opener's scope.
export function openUrl(url) {
  return invoke('plugin:opener|open_url', { url });
}

// ---- Launcher self-update: the updater's check and download, its message channel, the restart ----

// A page channel: the native side streams messages to `onMessage`, in the order it sent them. As a call
// argument it is sent as {"__channel__": <callback id>}; close it once the call has answered.
export function openChannel(onMessage) {
  const bridge = nativeBridge();
  const id = bridge.callback((message) => onMessage(message), false);
  return {
    toJSON: () => ({ __channel__: id }),
    close: () => bridge.uncallback(id),
  };
}

// Answers null when the feed offers nothing newer, else the update handle ({rid, version, ...}).
export function checkLauncherUpdate() {
  return invoke('plugin:updater|check', {});
}

// Downloads, verifies and installs the update `rid`; `onEvent` gets "Started", "Progress" and "Finished".
export async function downloadAndInstallLauncherUpdate(rid, onEvent) {
  const channel = openChannel(onEvent);
  try {
    return await invoke('plugin:updater|download_and_install', { onEvent: channel, rid });
  } finally {
    // Every message is delivered before the answer, so none is lost here.
    channel.close();
  }
}

export function restartLauncher() {
  return invoke('plugin:process|restart');
}
