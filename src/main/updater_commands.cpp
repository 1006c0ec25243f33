// The updater's page commands: argument extraction, answers, the progress event and the exit
// after a launch. The file work itself is in rules/updater.cpp.
#include "updater_commands.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "settle.h"
#include "shell/shell.h"

namespace zelvo {
namespace {

void start_exit_thread(shell::App& app) {
  try {
    std::thread(exit_after_install, app).detach();
  } catch (const std::system_error&) {
    shell::fatal("failed to spawn thread");
  }
}

base::Result<shell::Json> update_begin(const shell::Invocation& inv) {
  const std::shared_ptr<DownloadSlot> slot = TRY(inv.state<DownloadSlot>());
  const std::string filename = TRY(inv.text("filename"));
  const std::optional<std::uint64_t> total = TRY(inv.optional_uint("total"));

  const std::filesystem::path path = TRY(begin_download(*slot, filename, total));
  return shell::Json(utf8_lossy(path.string()));
}

base::Result<shell::Json> update_chunk(const shell::Invocation& inv) {
  const std::shared_ptr<DownloadSlot> slot = TRY(inv.state<DownloadSlot>());
  const std::string data = TRY(inv.text("data"));

  const UpdateProgress progress = TRY(append_chunk(*slot, data));
  emit_update_progress(inv.app(), progress);
  return shell::Json(progress.received);
}

base::Result<shell::Json> update_install(const shell::Invocation& inv) {
  const std::shared_ptr<DownloadSlot> slot = TRY(inv.state<DownloadSlot>());

  const CheckedInstaller installer = TRY(check_download(*slot));
  auto child = launch_installer(installer);
  if (!child) return base::fail("Failed to start installer: " + child.error());
  start_exit_thread(inv.app());
  return shell::Json(utf8_lossy(installer.path().string()));
}

} // namespace

void zelvo_update_begin(shell::Invocation inv) { settle(inv, update_begin(inv)); }

void zelvo_update_chunk(shell::Invocation inv) { settle(inv, update_chunk(inv)); }

void zelvo_update_install(shell::Invocation inv) { settle(inv, update_install(inv)); }

void emit_update_progress(shell::App& app, const UpdateProgress& progress) {
  app.emit(kUpdateProgressEvent, shell::Json{{"received", progress.received},
                                             {"total", progress.total},
                                             {"percent", progress.percent}});
}

void exit_after_install(shell::App app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  if (!app.request_exit(0)) shell::App::cleanup_and_exit(0);
}

} // namespace zelvo
