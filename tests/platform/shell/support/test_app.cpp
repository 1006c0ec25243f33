/*
 * Builds and runs a complete shell application inside a test. make_context turns a ContextSpec
 * into packed assets and command grants; run_app takes that context, blocks in shell::run and
 * returns an Outcome. Meanwhile pages send test_report calls, which are recorded in the Outcome,
 * and a GLib timer bounds the run. A failed build or a timeout is recorded as a test failure.
 */
#include "test_app.h"

#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>

#include "shell/core_manifest.h"
#include "shell/testing.h"
#include "url/pattern.h"

namespace shelltest {

namespace {

shell::CommandGrant grant(shell::GrantContext context) {
  shell::CommandGrant g;
  g.context = std::move(context);
  g.windows = kGrantedWindows;
  return g;
}

shell::RemoteOrigin remote(const std::string& text) {
  auto init = url::parse_constructor_string(text);
  EXPECT_TRUE(init) << text;
  if (!init->search || init->search->empty()) init->search.emplace("*");
  if (!init->hash || init->hash->empty()) init->hash.emplace("*");
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") {
    init->pathname.emplace("*");
  }
  auto pattern = url::URLPattern::create(std::move(*init));
  EXPECT_TRUE(pattern) << text;
  return shell::RemoteOrigin{std::move(*pattern), text};
}

} // namespace

std::vector<std::uint8_t> brotli_pack(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the buffer's capacity and comes back as the number of bytes written, which the
  // resize below relies on.
  std::size_t size = out.size();
  bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                  BROTLI_MODE_TEXT, text.size(),
                                  reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                  out.data());
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

shell::AppContext make_context(const ContextSpec& spec) {
  shell::AppContext context;
  context.settings.product_name = "Shell-test";
  context.settings.version = "2.3.4";
  context.settings.identifier = "io.zelvo.test.shell";
  context.settings.global_page_api = true;
  for (const auto& [path, text] : spec.pages) context.assets.entries[path] = brotli_pack(text);
  context.page_api_scripts = {shell::page_api_script()};

  std::vector<shell::CommandGrant> grants{grant(shell::LocalOrigin{})};
  for (const auto& origin : spec.remote_origins) grants.push_back(grant(remote(origin)));
  auto& authority = context.permission_authority;
  authority.grants.emplace("test_report", grants);
  for (const auto& command : spec.commands) authority.grants.emplace(command, grants);
  for (const auto& command : shell::core::default_commands()) authority.grants.emplace(command, grants);
  for (const auto& [command, origins] : spec.remote_only) {
    std::vector<shell::CommandGrant> only;
    for (const auto& origin : origins) only.push_back(grant(remote(origin)));
    // Assignment, unlike the emplace calls above, replaces an existing entry. A command listed in
    // both commands and remote_only therefore loses its local grant, so this loop has to come
    // last.
    authority.grants[command] = std::move(only);
  }
  return context;
}

Outcome run_app(shell::AppContext context, RunSpec run) {
  // Shared with the invoke handler, so reports pushed while shell::run blocks show up in the copy
  // returned at the end.
  auto outcome = std::make_shared<Outcome>();

  shell::Builder builder;
  builder.invoke_handler([run, outcome](shell::Invocation inv) {
    if (inv.command() == "test_report") {
      Json data = inv.json_body() ? *inv.json_body() : Json();
      std::string from(shell::testing::webview_label(inv));
      outcome->reports.push_back({{"from", from}, {"data", data}});
      inv.resolve(nullptr);
      if (run.on_report) run.on_report(inv.app(), from, data);
      return true;
    }
    return run.handler ? run.handler(std::move(inv)) : false;
  });
  builder.setup([run](shell::App& app) -> shell::Status {
    int seconds = run.watchdog_seconds;
    // The timer needs a handle that outlives this callback. GLib passes it to the last lambda when
    // the source is removed, which frees it.
    auto* handle = new shell::App(app);
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, seconds,
        [](gpointer data) -> gboolean {
          auto* app = static_cast<shell::App*>(data);
          ADD_FAILURE() << "the test application timed out";
          (void)app->request_exit(124);
          return G_SOURCE_REMOVE;
        },
        handle, [](gpointer data) { delete static_cast<shell::App*>(data); });
    return run.setup ? run.setup(app) : shell::Status(base::Ok{});
  });
  auto app = builder.build(std::move(context));
  if (!app) {
    ADD_FAILURE() << "build failed: " << app.error();
    return *outcome;
  }
  outcome->exit_code = shell::run(**app);
  // Derived from the code alone: any run that ends with 124 counts as timed out.
  outcome->timed_out = outcome->exit_code == 124;
  return *outcome;
}

} // namespace shelltest
