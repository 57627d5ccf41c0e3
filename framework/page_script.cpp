/*
 * Holds the page-side scripts. The bridge posts calls as JSON through the backend's post function
 * and takes batched answers and callback messages back, and a click handler routes new-window
 * links to the URL opener. bridge_script fills in the run's key and post call.
 */
#include "framework/page_script.h"

namespace launcher::fw {

// Call ids and callback ids share one counter. An answer item ["a", id, ok, value] settles and
// forgets its pending promise. A callback item ["c", id, message] runs its function, removing it
// first when it was registered as once. Items with unknown ids are skipped.
const std::string_view BRIDGE_SCRIPT = R"JS((function () {
  'use strict';
  if (window.__BRENVIK_IPC__) return;
  // Taken now, so nothing the page later replaces ever sees the key.
  const post = __BRENVIK_POST_MESSAGE__;
  const stringify = JSON.stringify;
  if (typeof post !== 'function') return;
  const key = '__BRENVIK_BRIDGE_KEY__';
  let nextId = 1;
  const pending = new Map();
  const callbacks = new Map();
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      const id = nextId++;
      let text;
      try {
        text = stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args, key: key });
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      post(text);
    });
  }
  function callback(fn, once) {
    const id = nextId++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function uncallback(id) {
    callbacks.delete(id);
  }
  function deliver(batch) {
    for (const item of batch) {
      if (item[0] === 'a') {
        const call = pending.get(item[1]);
        if (!call) continue;
        pending.delete(item[1]);
        (item[2] ? call.resolve : call.reject)(item[3]);
      } else {
        const entry = callbacks.get(item[1]);
        if (!entry) continue;
        if (entry.once) callbacks.delete(item[1]);
        try {
          entry.fn(item[2]);
        } catch (error) {
          console.error(error);
        }
      }
    }
  }
  const ipc = Object.freeze({ invoke: invoke, callback: callback, uncallback: uncallback, __deliver: deliver });
  Object.defineProperty(window, '__BRENVIK_IPC__', { value: ipc, enumerable: false, writable: false, configurable: false });
})();
)JS";

std::string bridge_script(std::string_view key, std::string_view post_message) {
  std::string script(BRIDGE_SCRIPT);
  // The key first, so that only the bridge's own placeholder is replaced, never a text of the post call.
  if (const auto at = script.find(BRIDGE_KEY_PLACEHOLDER); at != std::string::npos) {
    // Only the first occurrence of each placeholder is replaced, and the script holds each
    // placeholder once.
    script.replace(at, BRIDGE_KEY_PLACEHOLDER.size(), key);
  }
  if (const auto at = script.find(BRIDGE_POST_PLACEHOLDER); at != std::string::npos) {
    script.replace(at, BRIDGE_POST_PLACEHOLDER.size(), post_message);
  }
  return script;
}

// Acts only on unprevented primary-button clicks without Alt or Meta on an anchor that has an
// href. For example, a Ctrl-click on an https link goes to plugin:opener|open_url, while a plain
// click on a same-window link, or on a _blank link to another scheme, is left to the browser.
const std::string_view OPENER_LINK_SCRIPT = R"JS((function () {
  'use strict';
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const path = event.composedPath ? event.composedPath() : [event.target];
    const link = path.find(function (node) { return node instanceof HTMLAnchorElement && node.href; });
    if (!link) return;
    const newWindow = link.target === '_blank' || event.ctrlKey || event.shiftKey;
    let url;
    try {
      url = new URL(link.href, window.location.href);
    } catch (error) {
      return;
    }
    if (!newWindow || !schemes.includes(url.protocol)) return;
    event.preventDefault();
    window.__BRENVIK_IPC__.invoke('plugin:opener|open_url', { url: url.href });
  });
})();
)JS";

}  // namespace launcher::fw
