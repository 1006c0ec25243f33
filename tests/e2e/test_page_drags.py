"""Drags inside a page of a window with the shell's file-drop handling on (the open-window
command's windows): a link or an image dragged onto a drop zone of the same page reaches the
page's own drop handler. The drag is the X server's: pointer and button events synthesized
with XTest, carried out by GTK and WebKit as a user's would be."""
import ctypes
import ctypes.util
import itertools
import json
import time
import unittest

import harness
import x11

_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_ulong]
_xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]

# A draggable thing and a drop zone far apart, above whatever the page shows; every drag
# event the page sees is logged in order, repeats of the last one left out.
SETUP = """
const kind = %s;
const style = (e, css) => { e.style.cssText = 'position: fixed; z-index: 2147483647; ' + css; };
let source;
if (kind === 'link') {
  source = document.createElement('a');
  source.href = %s;
  source.textContent = 'drag me';
  style(source, 'left: 40px; top: 40px; font-size: 48px; background: #ff0;');
} else {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 64;
  const g = canvas.getContext('2d');
  g.fillStyle = '#c00';
  g.fillRect(0, 0, 64, 64);
  source = document.createElement('img');
  source.src = canvas.toDataURL('image/png');
  await source.decode();
  style(source, 'left: 40px; top: 40px; width: 128px; height: 128px;');
}
const zone = document.createElement('div');
style(zone, 'left: 360px; top: 260px; width: 260px; height: 200px; background: #0c0;');
document.body.append(source, zone);
window.__dragLog = [];
const log = (entry) => {
  const last = __dragLog[__dragLog.length - 1];
  if (JSON.stringify(last) !== JSON.stringify(entry)) __dragLog.push(entry);
};
source.addEventListener('mousemove', () => log('hover'));
source.addEventListener('mousedown', () => log('press'));
source.addEventListener('dragstart', () => log('dragstart'));
zone.addEventListener('dragenter', (e) => { e.preventDefault(); log('dragenter'); });
zone.addEventListener('dragover', (e) => { e.preventDefault(); log('dragover'); });
zone.addEventListener('drop', (e) => {
  e.preventDefault();
  log(['drop', e.dataTransfer.getData('text/uri-list').split(/\\r?\\n/)[0]]);
});
source.addEventListener('dragend', () => log('dragend'));
const rect = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
return {source: rect(source), zone: rect(zone), ratio: devicePixelRatio,
        address: source.href || source.src};
"""


class Pointer:
    """The core pointer, moved and pressed through XTest as a device would."""

    def __init__(self, display):
        self.display = display

    def move(self, x, y):
        _xtst.XTestFakeMotionEvent(self.display.handle, -1, int(x), int(y), 0)
        x11.X.XFlush(self.display.handle)

    def button(self, down):
        _xtst.XTestFakeButtonEvent(self.display.handle, 1, 1 if down else 0, 0)
        x11.X.XFlush(self.display.handle)


def center(origin, rect):
    x, y, width, height = rect
    return origin[0] + x + width // 2, origin[1] + y + height // 2


class PageDragTest(harness.E2ETestCase):
    # No window manager: under the sandbox's Openbox the synthesized presses never reach the
    # page. Without one, the window opened last is on top.

    def setUp(self):
        super().setUp()
        self.app = self.launch([])
        self.loaded()
        self.display = self.app.main_window().display

    def open_window(self, name):
        """A window of the open-window command, with the shell's drop handling on."""
        self.assertEqual(self.service.invoke("zelvo_open_window", {
            "url": harness.PANEL_URL + "&agent=%s&key=%s-load" % (name, name),
            "label": "zelvo-battle-" + name, "title": name}), ("ok", None))
        self.loaded(name + "-load")
        return self.app.wait_until(
            lambda: next((w for w in self.app.windows() if w.title() == name), None),
            "the %s window" % name)

    def page_log(self, agent):
        return self.service.eval("return window.__dragLog;", agent=agent)

    def drive_until(self, agent, step, wanted, what):
        """Calls step() (one pointer event) until the page's log holds `wanted`."""
        deadline = time.monotonic() + harness.TIMEOUT
        while True:
            step()
            seen = self.page_log(agent)
            if wanted in seen:
                return seen
            if time.monotonic() > deadline:
                self.fail("the page never saw %s; it saw %s" % (what, seen))

    def test_a_link_or_image_dragged_onto_the_page_reaches_its_drop_handler(self):
        pointer = Pointer(self.display)
        for kind in ("link", "image"):
            with self.subTest(kind):
                name = "drag" + kind
                window = self.open_window(name)
                layout = self.service.eval(
                    SETUP % (json.dumps(kind),
                             json.dumps("https://%s/dragged/link" % harness.SERVICE_HOST)),
                    agent=name)
                self.assertEqual(layout["ratio"], 1)
                origin = window.position()
                sx, sy = center(origin, layout["source"])
                zx, zy = center(origin, layout["zone"])

                # One pointer event per step; standing still, the pointer wiggles by a pixel.
                def wiggle(x, y):
                    return ((x + i % 2, y) for i in itertools.count())
                at_source = wiggle(sx, sy)
                self.drive_until(name, lambda: pointer.move(*next(at_source)), "hover",
                                 "the pointer over the %s" % kind)
                pointer.button(True)
                try:
                    self.drive_until(name, lambda: None, "press", "the press")
                    # Past the drag threshold, step by step to the zone, then on it.
                    to_zone = itertools.chain(
                        ((sx + (zx - sx) * i // 20, sy + (zy - sy) * i // 20)
                         for i in range(1, 21)), wiggle(zx, zy))
                    self.drive_until(name, lambda: pointer.move(*next(to_zone)), "dragstart",
                                     "the drag start")
                    self.drive_until(name, lambda: pointer.move(*next(to_zone)), "dragover",
                                     "the drag over the zone")
                finally:
                    pointer.button(False)
                seen = self.drive_until(name, lambda: None, "dragend", "the drag end")
                drops = [entry for entry in seen if isinstance(entry, list)]
                # The page's own drop, with the address of what was dragged.
                self.assertEqual(drops, [["drop", layout["address"]]], seen)
                window.close()
                self.app.wait_until(lambda: window not in self.app.windows(),
                                    "the window closed")
        self.assertTrue(self.app.running())


if __name__ == "__main__":
    unittest.main()
