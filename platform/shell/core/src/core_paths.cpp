// The paths set: the user's well-known directories (XDG) and the application's own under its
// identifier, and Node-like POSIX path functions.
//
// Arguments and answers ("core:path|<name>"), all texts but is_absolute's:
//   resolve_directory {directory: home | temp | data | config | cache | app_data | app_config
//     | app_cache}
//   resolve {paths: [text]} (from the working directory), join {paths: [text]}
//   normalize, dirname, extname, is_absolute -> boolean {path}; basename {path, suffix?}
#include <glib.h>

#include "core_common.h"
#include "path_functions.h"

namespace shell::detail {

namespace {

std::string under_identifier(const char* base, const Invocation& inv) {
  g_autofree char* path =
      g_build_filename(base, inv.app().impl()->context.settings.identifier.c_str(), nullptr);
  return path;
}

// The directory kinds, in the order the rejection lists them.
struct DirectoryKind {
  std::string_view name;
  std::string (*path)(const Invocation&);
};

constexpr DirectoryKind kDirectories[] = {
    {"home", [](const Invocation&) { return std::string(g_get_home_dir()); }},
    {"temp", [](const Invocation&) { return std::string(g_get_tmp_dir()); }},
    {"data", [](const Invocation&) { return std::string(g_get_user_data_dir()); }},
    {"config", [](const Invocation&) { return std::string(g_get_user_config_dir()); }},
    {"cache", [](const Invocation&) { return std::string(g_get_user_cache_dir()); }},
    // The web views keep their data under the same directories (see the web context).
    {"app_data", [](const Invocation& inv) { return under_identifier(g_get_user_data_dir(), inv); }},
    {"app_config",
     [](const Invocation& inv) { return under_identifier(g_get_user_config_dir(), inv); }},
    {"app_cache", [](const Invocation& inv) { return under_identifier(g_get_user_cache_dir(), inv); }},
};

void resolve_directory(Invocation inv) {
  auto name = inv.text("directory");
  if (!name) return inv.reject(std::move(name).error());
  for (const auto& kind : kDirectories) {
    if (kind.name == *name) return inv.resolve(kind.path(inv));
  }
  std::string known;
  for (const auto& kind : kDirectories) {
    if (!known.empty()) known += ", ";
    known.append(kind.name);
  }
  inv.reject(arg_error(inv, "directory", "unknown directory `" + *name + "`; expected one of " + known));
}

// A command of one `path` argument.
CoreHandler on_path(std::string (*fn)(std::string_view)) {
  return [fn](Invocation inv) {
    auto path = inv.text("path");
    if (!path) return inv.reject(std::move(path).error());
    inv.resolve(fn(*path));
  };
}

std::string current_dir() {
  g_autofree char* cwd = g_get_current_dir();
  return cwd;
}

} // namespace

void register_path_commands(CoreRegistry& r) {
  add_core(r, "path", "resolve_directory", resolve_directory);
  add_core(r, "path", "resolve", [](Invocation inv) {
    auto paths = text_list(inv, "paths");
    if (!paths) return inv.reject(std::move(paths).error());
    inv.resolve(posix_path::resolve(*paths, current_dir()));
  });
  add_core(r, "path", "normalize", on_path(posix_path::normalize));
  add_core(r, "path", "join", [](Invocation inv) {
    auto paths = text_list(inv, "paths");
    if (!paths) return inv.reject(std::move(paths).error());
    inv.resolve(posix_path::join(*paths));
  });
  add_core(r, "path", "dirname", on_path(posix_path::dirname));
  add_core(r, "path", "extname", on_path(posix_path::extname));
  add_core(r, "path", "basename", [](Invocation inv) {
    auto path = inv.text("path");
    if (!path) return inv.reject(std::move(path).error());
    auto suffix = inv.optional_text("suffix");
    if (!suffix) return inv.reject(std::move(suffix).error());
    inv.resolve(posix_path::basename(*path, *suffix));
  });
  add_core(r, "path", "is_absolute", [](Invocation inv) {
    auto path = inv.text("path");
    if (!path) return inv.reject(std::move(path).error());
    inv.resolve(posix_path::is_absolute(*path));
  });
}

} // namespace shell::detail
