#pragma once
// Stands in for the one part of a window manager that the tests need: clients ask the root
// window to add, remove or toggle window states (_NET_WM_STATE client messages, as GDK sends
// for maximize or fullscreen) or to iconify a window (WM_CHANGE_STATE), and a window manager
// writes the result to the window's _NET_WM_STATE, which GDK reads back as the window's
// state. Without it, such requests are lost on a bare X server. It runs on an X connection and
// a thread of its own, so it takes the requests in order; it redirects nothing, so windows map
// as before.
#include <thread>

typedef struct _XDisplay Display;

namespace coretest {

class FakeWindowManager {
 public:
  FakeWindowManager();  // on $DISPLAY
  ~FakeWindowManager();
  FakeWindowManager(const FakeWindowManager&) = delete;
  FakeWindowManager& operator=(const FakeWindowManager&) = delete;

  bool running() const { return display_ != nullptr; }

 private:
  void loop();
  Display* display_ = nullptr;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

} // namespace coretest
