"""Helpers for end-to-end test files. A test file runs inside the sandbox, e.g.

    sandbox --service --display --keyring -- python3 -m unittest test_startup

and uses:
  * Service: the stand-in's control API (routes, recorded requests, results, page eval);
  * launch()/Program: the built program (ZELVO_PROGRAM) with arguments and environment;
  * Program.main_window(): its X window (title, size, size hints, state, close);
  * E2ETestCase: a unittest base that resets the stand-in, gives each test a fresh user
    profile (HOME and XDG dirs) and stops every program the test started.
"""
import base64
import json
import os
import resource
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testhosts  # noqa: E402

TIMEOUT = float(os.environ.get("ZELVO_E2E_TIMEOUT") or 30)
SERVICE_HOST = testhosts.SERVICE_HOST
SECOND_HOST = testhosts.SECOND_HOST
MAKER_DOMAIN = testhosts.MAKER_DOMAIN
PANEL_PATH = "/app/padrel?standalone=1&sv=1.0.0.15"
PANEL_URL = "https://" + SERVICE_HOST + PANEL_PATH
EXTRA_PORT = testhosts.EXTRA_HTTPS_PORT
# Variables of the sandbox that a program should not inherit unless a test sets them.
PROGRAM_ENV_DROPPED = [
    "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG",
    "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE",
    "ZELVO_SHARED_SIGNIN", "ZELVO_SIGNIN_DIR",
]


# ---- Page code shared by the suites, for Service.eval ----------------------------------

# A page function `call(command, args)`: the command's answer through the shell's page API as
# ['ok', value] or ['rejected', reason]; a thrown Error becomes its text.
CALL_FUNCTION = """
const call = async (command, args) => {
  try { return ['ok', await window.__ZELVO_SHELL__.core.invoke(command, args)]; }
  catch (e) { return ['rejected', e instanceof Error ? 'Error: ' + e.message : e]; }
};
"""


def call_code(command, args_code="{}"):
    """Calls `command` with the arguments `args_code` (a JavaScript expression) and returns
    ['ok', value] or ['rejected', reason]."""
    return CALL_FUNCTION + "return await call(%s, %s);" % (json.dumps(command), args_code)


def wait_code(condition, timeout_ms=10000):
    """Statements that wait until the JavaScript expression `condition` holds or `timeout_ms`
    have passed, whichever comes first."""
    return ("const until = Date.now() + %d;\n"
            "while (!(%s) && Date.now() < until) await new Promise((r) => setTimeout(r, 20));\n"
            % (timeout_ms, condition))


def listen_code(event, keep="e.payload"):
    """Listens to `event`, collecting `keep` (an expression of the delivered event `e`) of
    each delivery in window.__heard[event], and returns the listener's id."""
    name = json.dumps(event)
    return ("window.__heard = window.__heard || {};\n"
            "window.__heard[%s] = [];\n"
            "return await window.__ZELVO_SHELL__.event.listen(%s,\n"
            "    (e) => window.__heard[%s].push(%s));" % (name, name, name, keep))


def heard_code(event, count):
    """Waits up to 10 s until `count` deliveries of `event` were collected by listen_code and
    returns all it collected, by event."""
    return (wait_code("window.__heard[%s].length >= %d" % (json.dumps(event), count))
            + "return window.__heard;")


def add_frame_code(url):
    """Adds a frame showing `url` to the page."""
    return ("const f = document.createElement('iframe'); f.src = %s;"
            " document.body.appendChild(f);" % json.dumps(url))


def opaque_frame_code(calls, key):
    """Adds a sandboxed frame, whose origin is opaque even on the page's own host, that calls
    each of `calls` ([command, args] pairs) and posts {origin, out} to the stand-in's result
    `key`, `out` holding call()'s answer to each. The test page helper cannot run there (it
    reads cookies), so the frame reports on its own."""
    script = """
(async () => {
  %s
  const out = [];
  for (const [command, args] of %s) out.push(await call(command, args));
  fetch('https://%s/__result/%s', {method: 'POST',
      body: JSON.stringify({origin: self.origin, out})});
})();""" % (CALL_FUNCTION, json.dumps(calls), SERVICE_HOST, urllib.parse.quote(key, safe=""))
    return ("const f = document.createElement('iframe'); f.sandbox = 'allow-scripts';"
            " f.srcdoc = %s; document.body.appendChild(f);"
            % json.dumps("<!doctype html><script>%s</script>" % script))


def in_sandbox():
    return os.environ.get("ZELVO_E2E") == "1"


def program_path():
    path = os.environ.get("ZELVO_PROGRAM")
    return path if path and os.path.exists(path) else None


class PageError(Exception):
    """Code evaluated in a page threw, or a promise it awaited was rejected."""

    def __init__(self, error, raw=None):
        super().__init__(error)
        self.error = error
        self.raw = raw


class Request:
    """One request that the stand-in received, as it came over the wire."""

    def __init__(self, entry):
        self.entry = entry
        self.method = entry["method"]
        self.host = entry["host"]
        self.scheme = entry["scheme"]
        self.port = entry["port"]
        self.path = entry["path"]
        self.query = entry["query"]
        self.target = entry["target"]
        self.headers = [tuple(h) for h in entry["headers"]]
        self.body = base64.b64decode(entry["body_base64"])
        self.seq = entry["seq"]

    def header(self, name):
        """The first value of a header (names compared case-insensitively), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def header_names(self):
        return [key for key, _ in self.headers]

    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return "Request(%s %s%s)" % (self.method, self.host, self.target)


class Service:
    """Client of the stand-in service's control API."""

    def __init__(self, base=None):
        self.base = base or os.environ.get("ZELVO_E2E_SERVICE_URL") or "https://" + SERVICE_HOST
        cafile = os.environ.get("ZELVO_E2E_CA_FILE")
        self.context = ssl.create_default_context(cafile=cafile)

    def call(self, method, path, body=None, timeout=TIMEOUT + 10):
        """(status, bytes) of one request to the stand-in."""
        data = None
        if body is not None:
            data = body if isinstance(body, bytes) else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method)
        try:
            with urllib.request.urlopen(request, timeout=timeout, context=self.context) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def _json(self, method, path, body=None, timeout=TIMEOUT + 10):
        status, data = self.call(method, path, body, timeout)
        if status != 200:
            raise RuntimeError("stand-in %s %s: %d %s" % (method, path, status, data[:200]))
        return json.loads(data)

    def reset(self):
        """Forgets routes, recorded requests, results and queued page code."""
        self._json("POST", "/__control/reset", {})

    def route(self, path, *, method="*", status=200, body="", headers=None, delay_ms=0,
              host=None, times=None, close=False, body_bytes=None):
        """Sets the answer for `path` (exact, without query). `body` may be text or any JSON
        value (sent as application/json); `headers` a dict or a list of (name, value) pairs,
        e.g. [("Set-Cookie", "a=b; Path=/")]; `times` limits how often the route answers
        before the default answer is back; `close` drops the connection unanswered."""
        spec = {"method": method, "path": path, "status": status, "body": body,
                "headers": list(headers.items()) if isinstance(headers, dict) else
                [list(h) for h in (headers or [])],
                "delay_ms": delay_ms, "close": close}
        if host is not None:
            spec["host"] = host
        if times is not None:
            spec["times"] = times
        if body_bytes is not None:
            spec["body_base64"] = base64.b64encode(body_bytes).decode()
        self._json("POST", "/__control/route", spec)

    def unroute(self, path, method="*"):
        self._json("POST", "/__control/route", {"method": method, "path": path, "remove": True})

    def requests(self, path=None, since=0, wait=0):
        """Recorded requests (not control, result or agent traffic), oldest first. With `wait`,
        waits up to that many seconds for at least one newer than `since`."""
        query = {"since": since, "wait": wait}
        if path is not None:
            query["path"] = path
        entries = self._json("GET", "/__control/requests?" + urllib.parse.urlencode(query),
                             timeout=wait + 10)
        return [Request(e) for e in entries]

    def wait_request(self, path, since=0, timeout=TIMEOUT):
        found = self.requests(path, since=since, wait=timeout)
        if not found:
            raise TimeoutError("no request to %s within %gs" % (path, timeout))
        return found[0]

    def result(self, key, timeout=TIMEOUT, index=None):
        """The text that a page posted under `key` (the latest, or the index-th, 0-based),
        waiting up to `timeout` seconds for it."""
        query = {"wait": timeout}
        if index is not None:
            query["index"] = index
        status, data = self.call("GET", "/__result/%s?%s" % (
            urllib.parse.quote(key, safe=""), urllib.parse.urlencode(query)),
            timeout=timeout + 10)
        if status == 404:
            raise TimeoutError("no result %r within %gs" % (key, timeout))
        if status != 200:
            raise RuntimeError("stand-in result %s: %d" % (key, status))
        return data.decode()

    def result_json(self, key, timeout=TIMEOUT, index=None):
        return json.loads(self.result(key, timeout, index))

    def result_time(self, key, timeout=TIMEOUT, index=None):
        """(text, time.monotonic() at which the stand-in received it)."""
        query = {"wait": timeout, "meta": 1}
        if index is not None:
            query["index"] = index
        status, data = self.call("GET", "/__result/%s?%s" % (
            urllib.parse.quote(key, safe=""), urllib.parse.urlencode(query)),
            timeout=timeout + 10)
        if status != 200:
            raise TimeoutError("no result %r within %gs" % (key, timeout))
        meta = json.loads(data)
        return meta["value"], meta["t"]

    def results(self, key):
        return self._json("GET", "/__result/%s?all=1" % urllib.parse.quote(key, safe=""))

    def eval(self, code, agent="top", timeout=TIMEOUT):
        """Runs `code` as the body of an async function in the page whose agent is `agent`
        (a page's agent name is its `agent` query parameter, else "top" for a top-level
        document and "frame" for a frame) and gives back its JSON-able return value. A throw
        or a rejected await raises PageError with the rejection value."""
        status, data = self.call("POST", "/__control/eval",
                                 {"agent": agent, "code": code, "timeout": timeout},
                                 timeout=timeout + 10)
        outcome = json.loads(data)
        if status != 200:
            raise TimeoutError(outcome.get("error", "eval failed"))
        if not outcome.get("ok"):
            raise PageError(outcome.get("error"), outcome.get("raw"))
        return outcome.get("value")

    def invoke(self, command, args=None, agent="top", timeout=TIMEOUT):
        """Calls a command through the shell's page API from a page: ("ok", value) or
        ("rejected", value)."""
        code = call_code(command, json.dumps(args if args is not None else {}))
        kind, value = self.eval(code, agent=agent, timeout=timeout)
        return kind, value


class Profile:
    """A user's private HOME and XDG directories, for one or more program runs."""

    def __init__(self, root=None):
        base = root or os.environ.get("ZELVO_E2E_DIR") or None
        self.dir = tempfile.mkdtemp(prefix="profile-", dir=base)
        self.home = os.path.join(self.dir, "home")
        self.runtime = os.path.join(self.dir, "runtime")
        self.tmp = os.path.join(self.dir, "tmp")
        self.vars = {
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "TMPDIR": self.tmp,
        }
        for path in self.vars.values():
            os.makedirs(path, mode=0o700, exist_ok=True)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


# ---- the Secret Service of `sandbox --keyring`, through secret-tool --------------------------

def _attribute_args(attributes):
    args = []
    for key, value in attributes.items():
        args += [key, value]
    return args


def secret_store(label, secret, **attributes):
    """Stores `secret` (text or bytes) under the attributes in the default collection."""
    data = secret.encode() if isinstance(secret, str) else secret
    subprocess.run(["secret-tool", "store", "--label=" + label] + _attribute_args(attributes),
                   input=data, check=True, timeout=TIMEOUT, stdout=subprocess.DEVNULL)


def secret_lookup(**attributes):
    """The secret stored under the attributes as text, or None when there is none."""
    out = subprocess.run(["secret-tool", "lookup"] + _attribute_args(attributes),
                         capture_output=True, timeout=TIMEOUT)
    return out.stdout.decode() if out.returncode == 0 else None


def secret_clear(**attributes):
    subprocess.run(["secret-tool", "clear"] + _attribute_args(attributes), check=True,
                   timeout=TIMEOUT)


def _no_core_dumps():
    # Aborts are expected in some tests; their core files would land in the working dir.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def child_processes(pid):
    """[(pid, command name)] of the direct children of `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            with open("/proc/%s/comm" % entry) as f:
                comm = f.read().strip()
        except OSError:
            continue
        if int(stat.rsplit(")", 1)[1].split()[1]) == pid:
            found.append((int(entry), comm))
    return found


def process_environ(pid):
    """The environment a process started with, as a dict of texts."""
    with open("/proc/%d/environ" % pid, "rb") as f:
        items = [item for item in f.read().split(b"\0") if item]
    return dict(item.decode(errors="surrogateescape").split("=", 1) for item in items
                if b"=" in item)


class Program:
    """A running (or finished) program with its output captured to files."""

    def __init__(self, command, env, argv0=None, cwd=None, name="zelvo-padrel"):
        self.name = name
        self.dir = tempfile.mkdtemp(prefix="run-", dir=os.environ.get("ZELVO_E2E_DIR"))
        self.stdout_path = os.path.join(self.dir, "stdout")
        self.stderr_path = os.path.join(self.dir, "stderr")
        args = list(command)
        executable = args[0]
        if argv0 is not None:
            args[0] = argv0
        self.started = time.monotonic()
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.popen = subprocess.Popen(args, executable=executable, env=env,
                                          cwd=cwd or self.dir, preexec_fn=_no_core_dumps,
                                          stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        self.pid = self.popen.pid
        self._display = None

    @property
    def returncode(self):
        return self.popen.poll()

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout=TIMEOUT):
        """The exit code (negative: killed by that signal). Raises TimeoutError when the
        program is still running after `timeout`."""
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError("%s (pid %d) still running after %gs; stderr:\n%s"
                               % (self.name, self.pid, timeout, self.stderr[-2000:]))

    def stop(self, grace=5):
        """Ends the program: SIGTERM, then SIGKILL after `grace` seconds."""
        if self.popen.poll() is None:
            self.popen.send_signal(signal.SIGTERM)
            try:
                self.popen.wait(grace)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait()
        if self._display is not None:
            self._display.close()
            self._display = None
        return self.popen.returncode

    @property
    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode(errors="replace")

    @property
    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stderr_lines(self):
        return [line for line in self.stderr.splitlines() if line]

    # -- windows --

    def display(self):
        import x11
        if self._display is None:
            self._display = x11.Display()
        return self._display

    def windows(self):
        import x11
        return x11.windows_of(self.display(), self.pid)

    def wait_windows(self, count=1, timeout=TIMEOUT):
        """Waits until the program shows at least `count` top-level windows."""
        import x11

        def probe():
            if not self.running():
                raise AssertionError("%s exited with %s before showing a window; stderr:\n%s"
                                     % (self.name, self.returncode, self.stderr[-2000:]))
            found = self.windows()
            return found if len(found) >= count else None
        return x11.wait_for(self.display(), probe, timeout, "%d window(s) of pid %d"
                            % (count, self.pid))

    def main_window(self, timeout=TIMEOUT):
        return self.wait_windows(1, timeout)[0]

    def wait_until(self, probe, what, timeout=TIMEOUT):
        """Waits, woken by X events, until probe() is truthy (e.g. a title change)."""
        import x11
        return x11.wait_for(self.display(), probe, timeout, what)


def program_env(profile=None, env=None, display=True):
    """The environment for a program run: the sandbox's, less the variables a test must set
    itself, with the profile's directories, then `env` (a value of None removes a name)."""
    result = {k: v for k, v in os.environ.items() if k not in PROGRAM_ENV_DROPPED}
    if profile is not None:
        result.update(profile.vars)
    if not display:
        result.pop("DISPLAY", None)
    for key, value in (env or {}).items():
        if value is None:
            result.pop(key, None)
        else:
            result[key] = value
    return result


def launch(args=(), env=None, profile=None, display=True, argv0=None, program=None):
    """Starts the program (ZELVO_PROGRAM unless `program` is given) with `args`."""
    path = program or program_path()
    if path is None:
        raise unittest.SkipTest("ZELVO_PROGRAM is not set: the program is not built")
    return Program([path] + list(args), program_env(profile, env, display), argv0=argv0)


# A stand-in for an outside tool that writes one file per run: the tool, then its arguments,
# each ended by a NUL.
_RECORDING_TOOL = r"""#!/bin/sh
tmp='%(log)s/.tmp.'$$
{ printf '%%s\0' %(tool)s; for a in "$@"; do printf '%%s\0' "$a"; done; } > "$tmp"
/usr/bin/mv "$tmp" '%(log)s/'$(/usr/bin/date +%%s%%N).$$
"""
# Appended to the recording `which`: it answers whether the tool is one of the stand-ins.
_WHICH_TAIL = "[ -x '%(bin)s'/\"$1\" ]\n"


class RecordingTools:
    """Recording stand-ins for outside tools in ROOT/bin, a recording `which` among them, with
    their runs in ROOT/LOG_NAME. env() puts them first on the search path."""

    def __init__(self, root, log_name):
        self.bin = os.path.join(root, "bin")
        self.log = os.path.join(root, log_name)
        os.makedirs(self.bin)
        os.makedirs(self.log)
        self.install("which", _WHICH_TAIL % {"bin": self.bin})

    def install(self, tool, tail=""):
        path = os.path.join(self.bin, tool)
        with open(path, "w") as f:
            f.write(_RECORDING_TOOL % {"log": self.log, "tool": tool} + tail)
        os.chmod(path, 0o700)

    def env(self):
        return {"PATH": self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin")}

    def runs(self):
        """Every finished run, oldest first, as [tool, argument...]."""
        out = []
        for name in sorted(n for n in os.listdir(self.log) if not n.startswith(".")):
            with open(os.path.join(self.log, name), "rb") as f:
                out.append(f.read().decode(errors="replace").split("\0")[:-1])
        return out

    def clear(self):
        for name in os.listdir(self.log):
            os.remove(os.path.join(self.log, name))


class E2ETestCase(unittest.TestCase):
    """Base for tests that run the program: one fresh stand-in state and one fresh user
    profile per test; every program launched through self.launch() is stopped afterwards
    and its standard error shown (ctest prints it only when the test fails)."""

    needs_program = True

    def setUp(self):
        if not in_sandbox():
            self.skipTest("not inside the e2e sandbox")
        if self.needs_program and program_path() is None:
            self.skipTest("ZELVO_PROGRAM is not set: the program is not built")
        self.service = Service()
        self.service.reset()
        self.profile = Profile()
        self.addCleanup(self.profile.remove)
        self.programs = []
        self.addCleanup(self._stop_programs)

    def launch(self, args=(), env=None, profile=None, display=True, argv0=None, program=None):
        p = launch(args, env, profile or self.profile, display, argv0, program)
        self.programs.append(p)
        return p

    def _stop_programs(self):
        for p in self.programs:
            p.stop()
            err = p.stderr.strip()
            if err:
                print("\n--- %s pid %d (exit %s) stderr ---\n%s" % (
                    p.name, p.pid, p.returncode, err[-4000:]), file=sys.stderr)

    # -- shortcuts --

    def loaded(self, key="load", timeout=TIMEOUT, index=None):
        """What a test page reported on its load event (see pages/e2e.js)."""
        return self.service.result_json(key, timeout, index)
