// The updater's page commands: argument extraction, answers, the progress event and the exit
// after a launch. The file work itself is in rules/updater.cpp.
#include "updater_commands.h"

#include <chrono>
#include <system_error>
#include <thread>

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

} // namespace

void zelvo_update_begin(shell::Invocation inv) {
  auto slot = inv.state<DownloadSlot>();
  if (!slot) return inv.reject(slot.error());
  auto filename = inv.text("filename");
  if (!filename) return inv.reject(filename.error());
  auto total = inv.optional_uint("total");
  if (!total) return inv.reject(total.error());

  auto path = begin_download(**slot, *filename, *total);
  if (!path) return inv.reject(path.error());
  inv.resolve(utf8_lossy(path->string()));
}

void zelvo_update_chunk(shell::Invocation inv) {
  shell::App& app = inv.app();
  auto slot = inv.state<DownloadSlot>();
  if (!slot) return inv.reject(slot.error());
  auto data = inv.text("data");
  if (!data) return inv.reject(data.error());

  auto progress = append_chunk(**slot, *data);
  if (!progress) return inv.reject(progress.error());
  emit_update_progress(app, *progress);
  inv.resolve(progress->received);
}

void zelvo_update_install(shell::Invocation inv) {
  shell::App& app = inv.app();
  auto slot = inv.state<DownloadSlot>();
  if (!slot) return inv.reject(slot.error());

  auto installer = check_download(**slot);
  if (!installer) return inv.reject(installer.error());
  auto child = launch_installer(*installer);
  if (!child) return inv.reject("Failed to start installer: " + child.error());
  start_exit_thread(app);
  inv.resolve(utf8_lossy(installer->path().string()));
}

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
