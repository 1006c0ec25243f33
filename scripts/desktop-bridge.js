// Desktop bridge: answers the panel's "zelvo.tts.*" messages with the shell's speech commands
// and marks the page as running inside the desktop shell. The panel posts these messages to
// its parent; a top-level window is its own parent, so they arrive at this listener.
(function () {
  "use strict";
  try {
    if (window.__ZELVO_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__ZELVO_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__ZELVO_DESKTOP__ = true;
  } catch (e) {
    return;
  }

  // Filled in when the program is built.
  var MAKER_DOMAIN = "@ZELVO_MAKER_DOMAIN@";
  var MAX_TEXT = 400;
  var PREFIX = "zelvo.tts.";

  // The listener runs after the page's own scripts, which may replace built-ins; take ours now,
  // while the document is still empty.
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var sliceText = uncurry(String.prototype.slice);
  var charCodeAtText = uncurry(String.prototype.charCodeAt);
  var trimText = uncurry(String.prototype.trim);
  var indexOfText = uncurry(String.prototype.indexOf);
  var endsWithText = uncurry(String.prototype.endsWith);
  var thenOf = uncurry(Promise.prototype.then);
  var resolved = Promise.resolve.bind(Promise);
  var NewPromise = Promise;
  var NewURL = URL;
  var location = window.location;

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  function isTrustedOrigin(origin) {
    if (typeof origin !== "string") return false;
    if (origin === location.origin) return true;
    var host;
    try {
      host = new NewURL(origin).hostname;
    } catch (e) {
      return false;
    }
    return host === MAKER_DOMAIN || endsWithText(host, "." + MAKER_DOMAIN) ||
           host === "localhost" || host === "127.0.0.1";
  }

  // Calls a shell command; null when the page API is missing or refuses the call at once.
  function invoke(command, args) {
    try {
      var api = window.__ZELVO_SHELL__;
      if (!api || !api.core || typeof api.core.invoke !== "function") return null;
      return api.core.invoke(command, args);
    } catch (e) {
      return null;
    }
  }

  // Asks the shell once per document whether native speech exists. Until that first answer
  // arrives every caller sees false, so a panel that asks early keeps its own speech.
  function probeNativeTts() {
    if (nativeTtsProbed) return resolved(nativeTtsAvailable);
    nativeTtsProbed = true;
    var answer = invoke("tts_available", {});
    var then = null;
    try {
      then = answer ? answer.then : null;
    } catch (e) {
      then = null;
    }
    if (typeof then !== "function") {
      nativeTtsAvailable = false;
      return resolved(false);
    }
    return new NewPromise(function (resolve) {
      function settle(value) {
        nativeTtsAvailable = value;
        resolve(value);
      }
      try {
        // Adopting the answer keeps a native promise as it is and follows other thenables.
        thenOf(resolved(answer), function (value) { settle(!!value); }, function () { settle(false); });
      } catch (e) {
        settle(false);
      }
    });
  }

  // The first MAX_TEXT units, less a high surrogate whose pair the cut split: alone it is no
  // character, and the shell refuses a call that carries it.
  function cutText(text) {
    var end = MAX_TEXT;
    if (text.length > end) {
      var last = charCodeAtText(text, end - 1);
      if (last >= 0xd800 && last <= 0xdbff) end -= 1;
    }
    return sliceText(text, 0, end);
  }

  function speak(data) {
    var text = data.text;
    text = typeof text === "string" ? trimText(cutText(text)) : "";
    if (text === "") return;
    var lang = typeof data.lang === "string" ? data.lang : "fa-IR";
    var rate = data.rate;
    if (!(typeof rate === "number" && rate > 0 && rate <= 2)) rate = 1.0;
    thenOf(probeNativeTts(), function (available) {
      if (available) invoke("tts_speak", { text: text, lang: lang, rate: rate });
    });
  }

  function stop() {
    if (nativeTtsAvailable) invoke("tts_stop", {});
  }

  function answerPing(event) {
    var origin = event.origin;
    var target = event.source || window;
    thenOf(probeNativeTts(), function (available) {
      if (!available) return;
      try {
        target.postMessage({ type: "zelvo.tts.pong" }, origin === "null" ? "*" : origin);
      } catch (e) {
        // a closed or foreign target: the panel keeps its own speech
      }
    });
  }

  function onMessage(event) {
    try {
      var data = event.data;
      if (!data) return;
      var type = data.type;
      if (typeof type !== "string" || indexOfText(type, PREFIX) !== 0) return;
      if (!isTrustedOrigin(event.origin)) return;
      if (type === "zelvo.tts.speak") speak(data);
      else if (type === "zelvo.tts.stop") stop();
      else if (type === "zelvo.tts.ping") answerPing(event);
      // anything else, our own pong included, is not for us
    } catch (e) {
      // a hostile message never reaches the page as an error
    }
  }

  try {
    window.addEventListener("message", onMessage);
  } catch (e) {
    // nothing to undo
  }
})();
