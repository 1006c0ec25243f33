/*
 * Isolates a test process from the user's desktop. SetUp makes a scratch tree, points the XDG
 * variables at it, selects X11 for GDK and then starts an X server. The variables are
 * process-wide, so this has to run before GTK or WebKit reads them. root() is empty until SetUp
 * has run.
 */
#include "display.h"

#include <stdlib.h>

#include <string>

namespace shelltest {

namespace {

std::filesystem::path scratch;

void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

} // namespace

const std::filesystem::path& PrivateDisplay::root() { return scratch; }

void PrivateDisplay::SetUp() {
  scratch_.emplace("zelvo-shell-test");
  scratch = scratch_->path();
  for (const char* dir : {"data", "cache", "config", "runtime"}) {
    std::filesystem::create_directory(scratch / dir);
  }
  std::filesystem::permissions(scratch / "runtime", std::filesystem::perms::owner_all);
  // A test that restarts the application in child processes hands them one data directory.
  const char* shared = ::getenv("SHELLTEST_SHARED_DATA");
  // Sharing covers data and cache only; config and runtime stay per process.
  std::filesystem::path data = shared ? std::filesystem::path(shared) : scratch;
  set("XDG_DATA_HOME", data / "data");
  set("XDG_CACHE_HOME", data / "cache");
  set("XDG_CONFIG_HOME", scratch / "config");
  set("XDG_RUNTIME_DIR", scratch / "runtime");
  set("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  set("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  set("GDK_BACKEND", "x11");
  set("NO_AT_BRIDGE", "1");
  set("GTK_A11Y", "none");
  ::unsetenv("WAYLAND_DISPLAY");

  ASSERT_TRUE(xserver_.start("1600x1200x24")) << "Xvfb did not start";
}

void PrivateDisplay::TearDown() {
  xserver_.stop();
  scratch_.reset();
}

} // namespace shelltest
