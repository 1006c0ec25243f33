// Launcher guard: a window that lands on the service's launcher page on its own origin (the
// root and its aliases) is sent back to its start address `__ZV_PANEL_URL`. Pages under a path
// prefix of their own sometimes send the window to "/" when they end, and the service answers
// unknown addresses with the launcher too. Bounces are bounded so that a start address which
// itself leads to the launcher leaves the window there instead of looping.
(function () {
  "use strict";
  try {
    if (window.__ZV_SCOPE_GUARD__) return;
    window.__ZV_SCOPE_GUARD__ = true;
  } catch (e) {
    return;
  }

  // Query names of sign-in and hand-off addresses, which must be left to do their work.
  var KEEP_PARAMS = ["auth", "next", "redirect", "share", "zelvo_sso", "signin", "login", "ticket"];
  // The maker's browser panel opens any address, so a window started there is never guarded.
  var EXEMPT_PANEL = "/app/browser";
  var BOUNCE_KEY = "zelvo.scope.bounce";
  var BOUNCE_LIMIT = 3;
  var BOUNCE_WINDOW_MS = 15000;
  var MARKER = "zvb";
  var MARKER_LIMIT = 2;

  // Taken now: the page may call the exported function after replacing built-ins.
  var NewURL = URL;
  var execRegExp = Function.prototype.call.bind(RegExp.prototype.exec);
  var hasParam = Function.prototype.call.bind(URLSearchParams.prototype.has);
  var startsWithText = Function.prototype.call.bind(String.prototype.startsWith);
  var OWN_PANEL = /^\/app\/[^\/]+/;
  var MARKER_IN_ADDRESS = /[?&]zvb=([0-9]*)/;

  function isLauncherEntry(path) {
    return path === "" || path === "/" || path === "/index.html" || path === "/index.htm" ||
           path === "/home";
  }

  function parseAbsolute(text) {
    try {
      return new NewURL(text);
    } catch (e) {
      return null;
    }
  }

  function sameOrigin(a, b) {
    return a.protocol === b.protocol && a.hostname === b.hostname && a.port === b.port;
  }

  function hasKeepParam(url) {
    var params = url.searchParams;
    for (var i = 0; i < KEEP_PARAMS.length; i++) {
      if (hasParam(params, KEEP_PARAMS[i])) return true;
    }
    return false;
  }

  // The address to send the window back to, or "" to leave it where it is.
  function scopeTarget(start, here, referrer) {
    try {
      var startUrl = parseAbsolute(start);
      var hereUrl = parseAbsolute(here);
      if (!startUrl || !hereUrl) return "";
      if (!sameOrigin(startUrl, hereUrl)) return "";
      var panel = execRegExp(OWN_PANEL, startUrl.pathname);
      if (!panel) return "";
      var ownPanel = panel[0];
      if (ownPanel === EXEMPT_PANEL) return "";
      var path = hereUrl.pathname;
      if (path === ownPanel || startsWithText(path, ownPanel + "/")) return "";
      if (hasKeepParam(hereUrl)) return "";
      if (isLauncherEntry(path)) return startUrl.href;
      if (referrer) {
        var from = parseAbsolute(referrer);
        if (from && sameOrigin(from, startUrl) && isLauncherEntry(from.pathname)) return startUrl.href;
      }
      return "";
    } catch (e) {
      return "";
    }
  }

  try {
    window.__zvScopeTarget = scopeTarget;
  } catch (e) {
    // the guard still works without the export
  }

  function toInt32(value) {
    return value | 0;
  }

  // Bounces counted in the window's session storage; throws when the storage cannot be used.
  function countedBounceAllowed() {
    var storage = window.sessionStorage;
    var stored = storage.getItem(BOUNCE_KEY);
    var count = 0;
    if (typeof stored === "string" && stored !== "") {
      var record = JSON.parse(stored);
      if (record && typeof record === "object" && typeof record.t === "number" &&
          Date.now() - record.t < BOUNCE_WINDOW_MS && typeof record.n === "number") {
        count = toInt32(record.n);
      }
    }
    if (count >= BOUNCE_LIMIT) return false;
    storage.setItem(BOUNCE_KEY, JSON.stringify({ n: count + 1, t: Date.now() }));
    return true;
  }

  // Without storage the count travels in the address itself.
  function markedTarget(target, here) {
    var match = execRegExp(MARKER_IN_ADDRESS, here);
    var seen = match ? toInt32(Number(match[1])) : 0;
    if (seen >= MARKER_LIMIT) return "";
    var url = new NewURL(target);
    url.searchParams.set(MARKER, String(seen + 1));
    return url.href;
  }

  try {
    if (window.top !== window) return;
    var start = window.__ZV_PANEL_URL;
    if (typeof start !== "string" || start === "") return;
    var here = String(window.location.href);
    var referrer = "";
    try {
      referrer = String(document.referrer || "");
    } catch (e) {
      referrer = "";
    }
    var target = scopeTarget(start, here, referrer);
    if (!target) return;
    var allowed;
    try {
      allowed = countedBounceAllowed();
    } catch (e) {
      target = markedTarget(target, here);
      allowed = target !== "";
    }
    if (allowed) window.location.replace(target);
  } catch (e) {
    // the page stays as it was
  }
})();
