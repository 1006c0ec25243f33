#include "page_script/page_script.h"

#include "init_script_text.h"

namespace page_script {

const std::string_view INIT_SCRIPT = kInitScript;

namespace {

void append_global(std::string& out, std::string_view name, std::string_view value) {
  out += "window.";
  out += name;
  out += '=';
  out += quote_string_literal(value);
  out += ";\n";
}

} // namespace

std::string main_window_script(std::string_view start_address, std::string_view boot_language) {
  std::string script;
  append_global(script, "__ZV_PANEL_URL", start_address);
  append_global(script, "__ZV_BOOT_LANG", boot_language);
  script += INIT_SCRIPT;
  return script;
}

std::string open_window_script(std::string_view panel_url) {
  std::string script;
  append_global(script, "__ZV_PANEL_URL", panel_url);
  script += INIT_SCRIPT;
  return script;
}

} // namespace page_script
