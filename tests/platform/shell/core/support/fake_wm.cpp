/*
 * Plays the part of a window manager that answers state requests, on a display connection and
 * thread of its own. The constructor subscribes to the root window and starts the loop, which
 * turns client messages into edits of the target window's _NET_WM_STATE property. The destructor
 * wakes the loop through a pipe and joins it before closing what it uses.
 */
#include "fake_wm.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace coretest {

namespace {

// The action codes that the first data field of a _NET_WM_STATE message carries.
constexpr long kRemove = 0, kAdd = 1, kToggle = 2;

// A missing property, or one of another type or format, reads as an empty list.
std::vector<Atom> read_state(Display* display, Window window, Atom net_wm_state) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> atoms;
  if (XGetWindowProperty(display, window, net_wm_state, 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success && data) {
    if (type == XA_ATOM && format == 32) {
      auto* values = reinterpret_cast<unsigned long*>(data);  // format 32 is long on the client
      atoms.assign(values, values + count);
    }
    XFree(data);
  }
  return atoms;
}

void write_state(Display* display, Window window, Atom net_wm_state, const std::vector<Atom>& atoms) {
  XChangeProperty(display, window, net_wm_state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

// Toggling A and B on a window that has just A removes A and adds B. Adding a present atom or
// removing an absent one changes nothing.
void apply(Display* display, Window window, long action, std::initializer_list<long> changed,
           Atom net_wm_state) {
  std::vector<Atom> atoms = read_state(display, window, net_wm_state);
  for (long value : changed) {
    Atom atom = static_cast<Atom>(value);
    // A message has room for two atoms; the unused second one is zero, which is None.
    if (atom == None) continue;
    auto it = std::find(atoms.begin(), atoms.end(), atom);
    bool present = it != atoms.end();
    if ((action == kRemove || action == kToggle) && present) {
      atoms.erase(it);
    } else if ((action == kAdd || action == kToggle) && !present) {
      atoms.push_back(atom);
    }
  }
  write_state(display, window, net_wm_state, atoms);
  XFlush(display);
}

} // namespace

FakeWindowManager::FakeWindowManager() {
  display_ = XOpenDisplay(nullptr);
  if (!display_) return;
  if (::pipe(stop_) != 0) {
    XCloseDisplay(display_);
    // A null display tells the destructor that no thread was started and nothing is left to close.
    display_ = nullptr;
    return;
  }
  // The client messages go to the root with the substructure masks; listening with one of
  // them is enough to hear them, and redirects nothing.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  // Waits until the server has taken the subscription, so messages sent after construction are not
  // missed.
  XSync(display_, False);
  thread_ = std::thread([this] { loop(); });
}

FakeWindowManager::~FakeWindowManager() {
  if (!display_) return;
  char stop = 1;
  (void)::write(stop_[1], &stop, 1);
  // The loop uses the display and the pipe, so it must have ended before they are closed.
  thread_.join();
  XCloseDisplay(display_);
  ::close(stop_[0]);
  ::close(stop_[1]);
}

void FakeWindowManager::loop() {
  Atom net_wm_state = XInternAtom(display_, "_NET_WM_STATE", False);
  Atom hidden = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
  Atom change_state = XInternAtom(display_, "WM_CHANGE_STATE", False);
  for (;;) {
    // Xlib may already have read events into its own queue, where poll cannot see them, so the
    // queue is emptied before sleeping.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != ClientMessage || event.xclient.format != 32) continue;
      const XClientMessageEvent& m = event.xclient;
      if (m.message_type == net_wm_state) {
        apply(display_, m.window, m.data.l[0], {m.data.l[1], m.data.l[2]}, net_wm_state);
      } else if (m.message_type == change_state && m.data.l[0] == IconicState) {
        // A request to iconify arrives as a different message and is recorded as the hidden state.
        apply(display_, m.window, kAdd, {static_cast<long>(hidden)}, net_wm_state);
      }
    }
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
  }
}

} // namespace coretest
