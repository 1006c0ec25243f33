#include "signin/log.h"

#include <cstdio>
#include <string>

namespace zelvo::app_signin {

void log_line(std::string_view text) {
  std::string line;
  line.reserve(kLogPrefix.size() + text.size() + 1);
  line.append(kLogPrefix).append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace zelvo::app_signin
