// The page API script, run in every frame at document start, before the page's own scripts.
#include "shell/shell.h"

namespace shell {

namespace {

// It keeps its own references to fetch, JSON and the Map it uses, taken before any page
// script runs, so that a page replacing them later cannot see or change the shell's calls.
constexpr std::string_view kPageApiScript = R"js((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__ZELVO_SHELL__')) return;
  var fetchFn = window.fetch.bind(window);
  var parse = JSON.parse, stringify = JSON.stringify;
  var PromiseCtor = Promise;
  var endpoint = 'shell-ipc://localhost/';

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function invoke(command, args) {
    try {
      var raw = isBytes(args);
      var body = raw ? args : stringify(args === undefined ? {} : args);
      return fetchFn(endpoint + encodeURIComponent(String(command)), {
        method: 'POST',
        body: body,
        headers: { 'Content-Type': raw ? 'application/octet-stream' : 'application/json' }
      }).then(function (response) {
        return response.text().then(function (text) {
          var value;
          try { value = parse(text); } catch (e) { value = text; }
          if (response.ok) return value;
          throw value;
        });
      });
    } catch (e) {
      return PromiseCtor.reject(e);
    }
  }

  var listeners = new Map();
  var nextId = 1;

  function listen(event, handler) {
    if (typeof handler !== 'function') {
      return PromiseCtor.reject('event.listen: the handler is not a function');
    }
    var id = nextId++;
    var name = String(event);
    listeners.set(id, { event: name, handler: handler });
    return invoke('core:event|listen', { event: name, handler: id }).then(
      function () { return id; },
      function (error) { listeners.delete(id); throw error; });
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('core:event|unlisten', { event: String(event), handler: id });
  }

  function emit(event, payload) {
    return invoke('core:event|emit', { event: String(event), payload: payload });
  }

  function emitTo(target, event, payload) {
    return invoke('core:event|emit_to',
                  { target: String(target), event: String(event), payload: payload });
  }

  // Called by the shell with {event, payload, handlers}.
  function deliver(message) {
    var ids = message.handlers;
    for (var i = 0; i < ids.length; i++) {
      var entry = listeners.get(ids[i]);
      if (!entry || entry.event !== message.event) continue;
      try {
        entry.handler({ event: message.event, id: ids[i], payload: message.payload });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    }
  }

  var api = {
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo })
  };
  Object.defineProperty(api, '__deliver', { value: deliver });
  Object.defineProperty(window, '__ZELVO_SHELL__', {
    value: Object.freeze(api), writable: false, configurable: false, enumerable: false
  });
})();
)js";

} // namespace

std::string_view page_api_script() { return kPageApiScript; }

} // namespace shell
