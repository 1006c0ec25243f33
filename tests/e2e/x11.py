"""A small X11 client over ctypes and libX11: enough to find a program's windows, read their
title, size, size hints and state, and ask them to close the way a window manager does.
With a window manager on the display (`sandbox --wm`) it also reads what the manager applied
(frame extents, the active window, the stacking order) and sends it requests as a pager does.

Waiting is event driven: the client listens for structure and property changes of every
top-level window and sleeps in select() until one arrives.
"""
import ctypes
import ctypes.util
import os
import select
import time

_lib = ctypes.util.find_library("X11") or "libX11.so.6"
X = ctypes.CDLL(_lib)

Window = ctypes.c_ulong
Atom = ctypes.c_ulong

SubstructureNotifyMask = 1 << 19
SubstructureRedirectMask = 1 << 20
PropertyChangeMask = 1 << 22
StructureNotifyMask = 1 << 17
ClientMessage = 33
IsViewable = 2
IconicState = 3
_NET_WM_STATE_REMOVE, _NET_WM_STATE_ADD = 0, 1
PMinSize = 1 << 4
PMaxSize = 1 << 5
AnyPropertyType = 0
NoEventMask = 0


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int),
        ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", Window),
        ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
        ("screen", ctypes.c_void_p),
    ]


class _Aspect(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int)]


class XSizeHints(ctypes.Structure):
    _fields_ = [
        ("flags", ctypes.c_long), ("x", ctypes.c_int), ("y", ctypes.c_int),
        ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("min_width", ctypes.c_int), ("min_height", ctypes.c_int),
        ("max_width", ctypes.c_int), ("max_height", ctypes.c_int),
        ("width_inc", ctypes.c_int), ("height_inc", ctypes.c_int),
        ("min_aspect", _Aspect), ("max_aspect", _Aspect),
        ("base_width", ctypes.c_int), ("base_height", ctypes.c_int),
        ("win_gravity", ctypes.c_int),
    ]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent),
                ("pad", ctypes.c_long * 24)]


_ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# A window may vanish between two requests; such errors are answers, not reasons to exit.
_ignore_errors = _ErrorHandler(lambda display, event: 0)

X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XCloseDisplay.argtypes = [ctypes.c_void_p]
X.XSetErrorHandler.argtypes = [_ErrorHandler]
X.XSetErrorHandler.restype = ctypes.c_void_p
X.XDefaultRootWindow.restype = Window
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XInternAtom.restype = Atom
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XGetAtomName.restype = ctypes.c_void_p
X.XGetAtomName.argtypes = [ctypes.c_void_p, Atom]
X.XFree.argtypes = [ctypes.c_void_p]
X.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window),
                         ctypes.POINTER(Window), ctypes.POINTER(ctypes.POINTER(Window)),
                         ctypes.POINTER(ctypes.c_uint)]
X.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
    ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
X.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
X.XGetWMNormalHints.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XSizeHints),
                                ctypes.POINTER(ctypes.c_long)]
X.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
X.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long,
                         ctypes.POINTER(XEvent)]
X.XFlush.argtypes = [ctypes.c_void_p]
X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
X.XPending.argtypes = [ctypes.c_void_p]
X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
X.XConnectionNumber.argtypes = [ctypes.c_void_p]
X.XTranslateCoordinates.argtypes = [
    ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(Window)]


class Display:
    """One connection to the X server named by DISPLAY."""

    def __init__(self, name=None):
        name = name or os.environ.get("DISPLAY")
        if not name:
            raise RuntimeError("no DISPLAY: run inside `sandbox --display`")
        X.XSetErrorHandler(_ignore_errors)
        self.handle = X.XOpenDisplay(name.encode())
        if not self.handle:
            raise RuntimeError("cannot open display " + name)
        self.root = X.XDefaultRootWindow(self.handle)
        self._atoms = {}
        self._watched = set()
        X.XSelectInput(self.handle, self.root, SubstructureNotifyMask | PropertyChangeMask)
        X.XSync(self.handle, 0)

    def close(self):
        if self.handle:
            X.XCloseDisplay(self.handle)
            self.handle = None

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = X.XInternAtom(self.handle, name.encode(), 0)
        return self._atoms[name]

    def atom_name(self, atom):
        ptr = X.XGetAtomName(self.handle, atom)
        if not ptr:
            return None
        try:
            return ctypes.string_at(ptr).decode()
        finally:
            X.XFree(ptr)

    def window_manager(self):
        """The name of the EWMH window manager managing the screen ("" when it gives none),
        or None: the root must name a check window that names itself."""
        check = self.property(self.root, "_NET_SUPPORTING_WM_CHECK")
        if not check or self.property(check[0], "_NET_SUPPORTING_WM_CHECK") != check[:1]:
            return None
        name = self.property(check[0], "_NET_WM_NAME")
        return name.decode(errors="replace") if isinstance(name, bytes) else ""

    def supported(self):
        """The atom names of the manager's _NET_SUPPORTED."""
        return {self.atom_name(a) for a in self.property(self.root, "_NET_SUPPORTED") or []}

    def active_window(self):
        value = self.property(self.root, "_NET_ACTIVE_WINDOW")
        return value[0] if value and value[0] else None

    def stacking(self):
        """Managed client windows, bottom to top."""
        return self.property(self.root, "_NET_CLIENT_LIST_STACKING") or []

    def work_area(self):
        """(x, y, width, height) of the first desktop's work area, or None."""
        value = self.property(self.root, "_NET_WORKAREA")
        return tuple(value[:4]) if value and len(value) >= 4 else None

    def screen_size(self):
        attrs = self.attributes(self.root)
        return (attrs.width, attrs.height)

    def top_level_windows(self):
        """The client windows: the manager's client list when one manages the screen (its
        frames are the root's children then), else the root's children."""
        if self.window_manager() is not None:
            windows = self.property(self.root, "_NET_CLIENT_LIST") or []
        else:
            windows = self._root_children()
        for w in windows:
            if w not in self._watched:
                # Hear about title, state and size changes of every window as they happen.
                X.XSelectInput(self.handle, w, PropertyChangeMask | StructureNotifyMask)
                self._watched.add(w)
        return windows

    def _root_children(self):
        root, parent = Window(), Window()
        children = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        if not X.XQueryTree(self.handle, self.root, ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count)):
            return []
        try:
            return [children[i] for i in range(count.value)]
        finally:
            if children:
                X.XFree(children)

    def property(self, window, name, kind=AnyPropertyType):
        """The property's items (ints for format 32 and 16, bytes for 8), or None."""
        actual_type, actual_format = Atom(), ctypes.c_int()
        nitems, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = X.XGetWindowProperty(self.handle, window, self.atom(name), 0, 1 << 20, 0,
                                      kind, ctypes.byref(actual_type), ctypes.byref(actual_format),
                                      ctypes.byref(nitems), ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        try:
            n = nitems.value
            if actual_format.value == 8:
                return ctypes.string_at(data.value, n)
            if actual_format.value == 16:
                return list(ctypes.cast(data, ctypes.POINTER(ctypes.c_short))[:n])
            if actual_format.value == 32:
                return list(ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:n])
            return None
        finally:
            X.XFree(data)

    def attributes(self, window):
        attrs = XWindowAttributes()
        if not X.XGetWindowAttributes(self.handle, window, ctypes.byref(attrs)):
            return None
        return attrs

    def pending_events(self):
        event = XEvent()
        while X.XPending(self.handle):
            X.XNextEvent(self.handle, ctypes.byref(event))

    def wait_for_change(self, deadline):
        """Sleeps until the X server reports something or the deadline passes."""
        self.pending_events()
        left = deadline - time.monotonic()
        if left > 0:
            select.select([X.XConnectionNumber(self.handle)], [], [], min(left, 0.5))
        self.pending_events()

    def _client_message(self, window, message_type, data):
        event = XEvent()
        event.xclient.type = ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.atom(message_type)
        event.xclient.format = 32
        for i, value in enumerate(data):
            event.xclient.data[i] = value
        return event

    def send_delete(self, window):
        event = self._client_message(window, "WM_PROTOCOLS",
                                     [self.atom("WM_DELETE_WINDOW"), 0])  # CurrentTime
        X.XSendEvent(self.handle, window, 0, NoEventMask, ctypes.byref(event))
        X.XFlush(self.handle)

    def send_to_manager(self, window, message_type, data):
        """A request about `window` to the window manager, sent to the root as EWMH says."""
        event = self._client_message(window, message_type, data)
        X.XSendEvent(self.handle, self.root, 0,
                     SubstructureRedirectMask | SubstructureNotifyMask, ctypes.byref(event))
        X.XFlush(self.handle)

    def root_position(self, window):
        x, y, child = ctypes.c_int(), ctypes.c_int(), Window()
        X.XTranslateCoordinates(self.handle, window, self.root, 0, 0, ctypes.byref(x),
                                ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value


class TopWindow:
    """A top-level window of some client, read afresh on every call."""

    def __init__(self, display, xid):
        self.display = display
        self.xid = xid

    def __repr__(self):
        return "TopWindow(0x%x, %r)" % (self.xid, self.title())

    def __eq__(self, other):
        return isinstance(other, TopWindow) and other.xid == self.xid

    def __hash__(self):
        return hash(self.xid)

    def pid(self):
        value = self.display.property(self.xid, "_NET_WM_PID")
        return value[0] if value else None

    def title(self):
        for name in ("_NET_WM_NAME", "WM_NAME"):
            value = self.display.property(self.xid, name)
            if isinstance(value, bytes):
                return value.decode("utf-8", errors="replace")
        return None

    def wm_class(self):
        value = self.display.property(self.xid, "WM_CLASS")
        if not isinstance(value, bytes):
            return None
        return [part.decode(errors="replace") for part in value.split(b"\0") if part]

    def state(self):
        """The _NET_WM_STATE atoms, e.g. {"_NET_WM_STATE_MAXIMIZED_VERT", ...}."""
        atoms = self.display.property(self.xid, "_NET_WM_STATE") or []
        return {self.display.atom_name(a) for a in atoms}

    def maximized(self):
        return {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= self.state()

    def fullscreen(self):
        return "_NET_WM_STATE_FULLSCREEN" in self.state()

    def iconic(self):
        """True when the window manager keeps the window iconified (ICCCM WM_STATE)."""
        value = self.display.property(self.xid, "WM_STATE")
        return bool(value) and value[0] == IconicState

    def frame_extents(self):
        """(left, right, top, bottom) of the manager's frame, or None when it set none."""
        value = self.display.property(self.xid, "_NET_FRAME_EXTENTS")
        return tuple(value[:4]) if value and len(value) >= 4 else None

    def outer_geometry(self):
        """(x, y, width, height) of the window with its frame, in root coordinates."""
        left, right, top, bottom = self.frame_extents() or (0, 0, 0, 0)
        (x, y), (width, height) = self.position(), self.size()
        return (x - left, y - top, width + left + right, height + top + bottom)

    def active(self):
        """True when the window manager reports this window as the active one."""
        return self.display.active_window() == self.xid

    def on_top(self):
        """True when this window is the topmost managed window."""
        stacking = self.display.stacking()
        return bool(stacking) and stacking[-1] == self.xid

    def request_state(self, add, *names):
        """Asks the manager to add or remove up to two _NET_WM_STATE atoms, as a pager does."""
        atoms = [self.display.atom(n) for n in names] + [0, 0]
        action = _NET_WM_STATE_ADD if add else _NET_WM_STATE_REMOVE
        self.display.send_to_manager(self.xid, "_NET_WM_STATE", [action, atoms[0], atoms[1], 2])

    def request_size(self, width, height):
        """Asks the manager to resize the window, as a pager does (_NET_MOVERESIZE_WINDOW)."""
        width_and_height, from_pager = (1 << 10) | (1 << 11), 2 << 12
        self.display.send_to_manager(self.xid, "_NET_MOVERESIZE_WINDOW",
                                     [width_and_height | from_pager, 0, 0, width, height])

    def iconify(self):
        """Asks the manager to iconify the window (ICCCM WM_CHANGE_STATE)."""
        self.display.send_to_manager(self.xid, "WM_CHANGE_STATE", [IconicState])

    def viewable(self):
        attrs = self.display.attributes(self.xid)
        return attrs is not None and attrs.map_state == IsViewable

    def size(self):
        attrs = self.display.attributes(self.xid)
        return (attrs.width, attrs.height) if attrs else None

    def position(self):
        return self.display.root_position(self.xid)

    def size_hints(self):
        """{"min": (w, h) or None, "max": (w, h) or None}."""
        hints, supplied = XSizeHints(), ctypes.c_long()
        if not X.XGetWMNormalHints(self.display.handle, self.xid, ctypes.byref(hints),
                                   ctypes.byref(supplied)):
            return {"min": None, "max": None}
        return {
            "min": (hints.min_width, hints.min_height) if hints.flags & PMinSize else None,
            "max": (hints.max_width, hints.max_height) if hints.flags & PMaxSize else None,
        }

    def close(self):
        """Asks the window to close, as a window manager's close button does."""
        self.display.send_delete(self.xid)


def windows_of(display, pid):
    """The viewable top-level windows whose _NET_WM_PID is pid."""
    found = []
    for xid in display.top_level_windows():
        w = TopWindow(display, xid)
        if w.pid() == pid and w.viewable():
            found.append(w)
    return found


def wait_for(display, probe, timeout, what):
    """Calls probe() until it gives something truthy, sleeping on X events in between.
    `what` names the awaited state; a callable is asked at the timeout, to tell what was seen."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError("timed out after %gs waiting for %s"
                               % (timeout, what() if callable(what) else what))
        display.wait_for_change(deadline)
