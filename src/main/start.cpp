#include "main/start.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "context/app_context.h"
#include "main/dispatch.h"
#include "main/setup.h"
#include "main/title.h"
#include "panel/panel.h"
#include "shell/shell.h"
#include "signin/cli.h"
#include "text.h"

namespace zelvo {
namespace {

constexpr std::string_view kSigninStateFlag = "--zelvo-signin-state";
constexpr std::string_view kSignoutFlag = "--zelvo-signout";

bool contains(std::span<const std::string> args, std::string_view flag) {
  return std::any_of(args.begin(), args.end(), [flag](const std::string& a) { return a == flag; });
}

// Whether `candidate` is an https address on the host of PANEL_URL.
bool on_panel_host(std::string_view candidate) {
  return is_valid_utf8(candidate) && parse_service_address(candidate).has_value();
}

// pthread_create with an exact stack size; gives the pthread error number.
int start_thread(pthread_t* thread, std::size_t stack_size, void* (*body)(void*), void* arg) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return rc;
  rc = pthread_attr_setstacksize(&attr, stack_size);
  if (rc == 0) rc = pthread_create(thread, &attr, body, arg);
  pthread_attr_destroy(&attr);
  return rc;
}

} // namespace

CliMode scan_cli_flags(std::span<const std::string> args) {
  if (contains(args, kSigninStateFlag)) return CliMode::SigninState;
  if (contains(args, kSignoutFlag)) return CliMode::Signout;
  return CliMode::Window;
}

void set_env_flag(const char* name) {
  if (setenv(name, "1", 1) != 0) {
    const int error = errno;
    shell::fatal(std::string("failed to set environment variable ") + name + " to \"1\": " +
                 std::strerror(error));
  }
}

void apply_webkit_env_defaults() {
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
    if (std::getenv(name) == nullptr) set_env_flag(name);
  }
}

std::string choose_start_address(std::span<const std::string> args) {
  if (args.size() >= 2 && on_panel_host(args[1])) return args[1];
  return std::string(PANEL_URL);
}

void* context_thread_body(void* job) {
  auto* context_job = static_cast<ContextJob*>(job);
  context_job->context.emplace(context::build_app_context(std::move(context_job->assets)));
  return nullptr;
}

shell::AppContext build_context_on_own_stack(shell::AssetTable assets) {
  ContextJob job{std::move(assets), std::nullopt};
  pthread_t thread{};
  if (const int rc = start_thread(&thread, kContextStackSize, &context_thread_body, &job); rc != 0) {
    shell::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  }
  if (const int rc = pthread_join(thread, nullptr); rc != 0) {
    shell::fatal(std::string("failed to join the context thread: ") + std::strerror(rc));
  }
  return std::move(*job.context);
}

void shell_main(std::vector<std::string> args) {
  switch (scan_cli_flags(args)) {
    case CliMode::SigninState:
      app_signin::cli_signin_state();
    case CliMode::Signout:
      app_signin::cli_signout();
    case CliMode::Window:
      break;
  }

  apply_webkit_env_defaults();
  std::string start_address = choose_start_address(args);
  args.clear();
  std::string title = window_title();

  shell::Builder builder;
  builder.invoke_handler(&invoke_handler_call_once)
      .setup(make_app_setup(std::move(title), std::move(start_address)));

  shell::AppContext context = build_context_on_own_stack(context::make_asset_table());

  auto app = builder.build(std::move(context));
  if (!app) shell::fatal("error while running zelvo desktop shell: " + app.error());
  // Detached threads (the sign-out watcher, blocking jobs) may still run: end as the shell's
  // own clean-up does, with the streams flushed and no exit handlers under them.
  shell::App::cleanup_and_exit(shell::run(**app));
}

} // namespace zelvo
