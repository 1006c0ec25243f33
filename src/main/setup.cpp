#include "main/setup.h"

#include <utility>

#include "main/media.h"
#include "page_script/page_script.h"
#include "rules/updater.h"
#include "signin/start_session.h"
#include "signin/switch.h"
#include "signin/watch.h"
#include "text.h"
#include "url/url.h"

namespace zelvo {
namespace {

constexpr shell::LogicalSize kMainInnerSize{1280, 800};
constexpr shell::LogicalSize kMainMinInnerSize{480, 360};

// The address as a web page: judged by the scheme the parser reads, so that an address
// accepted in another spelling (capitals, a leading blank the parser skips) is the same page.
std::optional<url::URL> parse_web_address(std::string_view address) {
  std::optional<url::URL> parsed = url::parse(address);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return std::nullopt;
  return parsed;
}

shell::WindowPage main_window_page(std::string_view window_address) {
  if (std::optional<url::URL> parsed = parse_web_address(window_address)) {
    return shell::ExternalPage{std::string(parsed->href())};
  }
  // Every web address that reaches here was parsed before; failing now is a programming error.
  if (window_address.starts_with("http") && !url::parse(window_address)) {
    shell::fatal("invalid start address");
  }
  return shell::LocalPage{"index.html"};
}

std::optional<std::string> host_of(const url::URL& address) {
  if (!address.has_host()) return std::nullopt;
  return std::string(address.hostname());
}

} // namespace

std::string boot_language(const LocaleEnv& env) {
  for (const std::optional<std::string>* value : {&env.lc_all, &env.lc_messages, &env.lang}) {
    if (!*value || !is_valid_utf8(**value)) continue;
    std::string_view text = **value;
    std::string language = to_lower_full(text.substr(0, text.find_first_of("_.-@")));
    if (language.size() == 2) return language;
  }
  return {};
}

std::string boot_language() { return boot_language(read_locale_env()); }

std::optional<std::string> expected_host(std::string_view start_address) {
  std::optional<url::URL> parsed = url::parse(start_address);
  return parsed ? host_of(*parsed) : std::nullopt;
}

shell::WindowOptions main_window_options(std::string_view window_address, std::string_view title,
                                         std::string_view start_address,
                                         std::string_view boot_language) {
  shell::WindowOptions options;
  options.label = "main";
  options.page = main_window_page(window_address);
  options.title = std::string(title);
  options.inner_size = kMainInnerSize;
  options.min_inner_size = kMainMinInnerSize;
  options.maximized = true;
  options.drag_drop = shell::DragDrop::Off;
  options.init_script = page_script::main_window_script(start_address, boot_language);
  return options;
}

shell::Result<shell::Window> build_main_window(shell::App& app, std::string_view window_address,
                                               std::string_view title,
                                               std::string_view start_address,
                                               std::string_view boot_language) {
  return app.build_window(main_window_options(window_address, title, start_address, boot_language));
}

shell::Status app_setup(shell::App& app, std::string title, std::string start_address) {
  // A slot registered earlier stays; the registry keeps the first.
  static_cast<void>(app.manage(make_download_slot()));

  // The hand-off address when the shared sign-in holds a session, else the start address.
  const std::string window_address = app_signin::start_session_signin(start_address);
  const std::string language = boot_language();

  shell::Window main = TRY(build_main_window(app, window_address, title, start_address, language));

  // Made on the GUI thread, these run at once and cannot fail.
  static_cast<void>(main.with_webview(&enable_media_settings));
  if (std::optional<url::URL> start = parse_web_address(start_address)) {
    static_cast<void>(main.with_webview([host = host_of(*start)](WebKitWebView* web_view) mutable {
      connect_permission_request(web_view, std::move(host));
    }));
  }
  // Watched from the start address, never from the hand-off address.
  if (app_signin::shared_signin_enabled()) app_signin::start_signout_watch(main, start_address);
  return base::Ok{};
}

shell::SetupHook make_app_setup(std::string title, std::string start_address) {
  return [title = std::move(title), start_address = std::move(start_address)](
             shell::App& app) mutable {
    return app_setup(app, std::move(title), std::move(start_address));
  };
}

} // namespace zelvo
