(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__ZELVO_SHELL__')) return;
  var fetchFn = window.fetch.bind(window);
  var parse = JSON.parse, stringify = JSON.stringify;
  var decode = decodeURIComponent;
  var PromiseCtor = Promise;
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var then = uncurry(PromiseCtor.prototype.then);
  var getter = function (proto, name) {
    return uncurry(Object.getOwnPropertyDescriptor(proto, name).get);
  };
  var headersOf = getter(Response.prototype, 'headers'), okOf = getter(Response.prototype, 'ok');
  var getHeader = uncurry(Headers.prototype.get);
  var textOf = uncurry(Response.prototype.text);
  var bufferOf = uncurry(Response.prototype.arrayBuffer);
  var Bytes = Uint8Array;
  var endpoint = 'shell-ipc://localhost/';
  var answerHeader = 'Zelvo-Answer', bytesHeader = 'Zelvo-Bytes';

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function parsed(text) {
    try { return parse(text); } catch (e) { return text; }
  }

  // A short answer comes in a header with an empty body, a long one as the body; raw bytes
  // come as the body, marked.
  function settle(response) {
    var ok = okOf(response);
    if (getHeader(headersOf(response), bytesHeader) !== null) {
      return then(bufferOf(response), function (buffer) { return new Bytes(buffer); });
    }
    var inline = getHeader(headersOf(response), answerHeader);
    if (inline !== null) {
      var value = parsed(decode(inline));
      if (ok) return value;
      throw value;
    }
    return then(textOf(response), function (text) {
      var value = parsed(text);
      if (ok) return value;
      throw value;
    });
  }

  // Sent as text/plain, a "simple" request that WebKit makes without a CORS preflight; the
  // query "raw" tells raw bytes from JSON text.
  function invoke(command, args) {
    try {
      var raw = isBytes(args);
      var body = raw ? args : stringify(args === undefined ? {} : args);
      return then(fetchFn(endpoint + encodeURIComponent(String(command)) + (raw ? '?raw' : ''), {
        method: 'POST',
        body: body,
        headers: { 'Content-Type': 'text/plain' }
      }), settle);
    } catch (e) {
      return PromiseCtor.reject(e);
    }
  }

  var listeners = new Map();
  var nextId = 1;
  var ownId = function () { return nextId++; };

  // The shell keeps one listener list per web view, so a frame that can reach the top frame
  // (one of its origin) takes its ids from there: no two frames then hold the same id.
  function newId() {
    if (window.top !== window) {
      try {
        var top = window.top.__ZELVO_SHELL__;
        if (top && typeof top.__newId === 'function') return top.__newId();
      } catch (e) { /* a top frame of another origin */ }
    }
    return ownId();
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') {
      return PromiseCtor.reject('event.listen: the handler is not a function');
    }
    var id = newId();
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
  Object.defineProperty(api, '__newId', { value: ownId });
  Object.defineProperty(window, '__ZELVO_SHELL__', {
    value: Object.freeze(api), writable: false, configurable: false, enumerable: false
  });
})();
