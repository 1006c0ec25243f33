#pragma once
// A private X server for tests that open windows: Xvfb on a free display it picks itself,
// stopped when its owner goes.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace zelvo::testing {

class XServer {
 public:
  XServer() = default;
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Starts Xvfb with one screen of `screen` ("WIDTHxHEIGHTxDEPTH") and points DISPLAY at
  // it; false when it did not come up within 30 s.
  [[nodiscard]] bool start(std::string_view screen);
  // ":N" once started.
  [[nodiscard]] const std::string& display() const { return display_; }
  // Stops the server, if it runs, and waits for it to go.
  void stop();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

} // namespace zelvo::testing
