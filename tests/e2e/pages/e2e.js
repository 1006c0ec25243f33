// Test page helper. On the load event the page posts what it sees to /__result/<key> (key:
// the query parameter "key", else "load" in a top-level document and "frame-load" in a
// frame). Then, unless the query has "noagent", it asks the stand-in for code to run
// (/__agent/next?name=<agent>) and posts each outcome back: that is how a test evaluates
// code in the page. The agent name is the query parameter "agent", else "top" or "frame".
(function () {
  "use strict";
  const params = new URLSearchParams(location.search);
  const isTop = window.top === window;
  const agent = params.get("agent") || (isTop ? "top" : "frame");
  const key = params.get("key") || (isTop ? "load" : "frame-load");
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

  // Small posts are sent with keepalive, so that they still arrive when the page navigates
  // away right after posting (the engine caps keepalive bodies at 64 KiB in all).
  function send(path, body) {
    const keepalive = body.length < 16 * 1024;
    return fetch(path, { method: "POST", body, keepalive });
  }

  function post(name, value) {
    const body = typeof value === "string" ? value : JSON.stringify(value);
    return send("/__result/" + encodeURIComponent(name), body);
  }

  function globalValue(name) {
    return name in window ? window[name] : null;
  }

  function snapshot() {
    const shell = window.__ZELVO_SHELL__;
    return {
      href: location.href,
      origin: location.origin,
      title: document.title,
      top: isTop,
      agent,
      boot_lang: globalValue("__ZV_BOOT_LANG"),
      panel_url: globalValue("__ZV_PANEL_URL"),
      desktop: globalValue("__ZELVO_DESKTOP__"),
      shell: typeof shell,
      invoke: shell && shell.core ? typeof shell.core.invoke : "undefined",
      cookie: document.cookie,
      referrer: document.referrer,
      inner: [window.innerWidth, window.innerHeight],
      language: navigator.language,
    };
  }

  function describe(error) {
    if (typeof error === "string") return error;
    if (error instanceof Error) return error.name + ": " + error.message;
    try { return JSON.stringify(error); } catch (e) { return String(error); }
  }

  function jsonable(value) {
    try { return JSON.parse(JSON.stringify(value === undefined ? null : value)); }
    catch (e) { return String(value); }
  }

  // Code that must outlive its own answer (a navigation, a close) goes in after().
  let afterAnswer = [];
  function after(fn) { afterAnswer.push(fn); }

  async function runJob(job) {
    let outcome;
    try {
      const value = await new AsyncFunction(job.code)();
      outcome = { ok: true, value: jsonable(value) };
    } catch (error) {
      outcome = { ok: false, error: describe(error), raw: jsonable(error) };
    }
    await send("/__agent/done/" + job.id, JSON.stringify(outcome));
    const pending = afterAnswer;
    afterAnswer = [];
    for (const fn of pending) {
      try { fn(); } catch (e) { /* the answer is already out */ }
    }
  }

  async function agentLoop() {
    for (;;) {
      let response;
      try {
        response = await fetch("/__agent/next?wait=20&name=" + encodeURIComponent(agent));
      } catch (e) {
        // The stand-in is going away or the page is unloading.
        await new Promise((resolve) => setTimeout(resolve, 500));
        continue;
      }
      if (response.status === 204) continue;
      if (response.status !== 200) {
        await new Promise((resolve) => setTimeout(resolve, 500));
        continue;
      }
      runJob(await response.json());
    }
  }

  window.__e2e = { post, snapshot, after, agent, key };
  window.addEventListener("load", () => {
    post(key, snapshot());
    if (!params.has("noagent")) agentLoop();
  });
})();
