#include "path_functions.h"

#include <vector>

namespace shell::posix_path {

namespace {

enum class AboveRoot { No, Yes };

// The segments of `path` with empty and "." ones dropped and each ".." folded into the
// segment before it. A ".." with nothing left to fold stays when the path may climb above its
// start (a relative path), and is dropped at the root.
std::string fold_segments(std::string_view path, AboveRoot above_root) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (above_root == AboveRoot::Yes) {
        kept.push_back(segment);
      }
      continue;
    }
    kept.push_back(segment);
  }
  std::string out;
  for (std::string_view segment : kept) {
    if (!out.empty()) out += '/';
    out.append(segment);
  }
  return out;
}

// [begin, end) of the last segment, trailing slashes left out; begin == end when the path
// has no segment at all ("" or only slashes).
std::pair<std::size_t, std::size_t> last_segment(std::string_view path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return {0, 0};
  ++end;
  std::size_t slash = path.rfind('/', end - 1);
  std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
  return {begin, end};
}

} // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  bool absolute = is_absolute(path);
  bool trailing_slash = path.back() == '/';
  std::string folded = fold_segments(path, absolute ? AboveRoot::No : AboveRoot::Yes);
  if (folded.empty()) {
    if (absolute) return "/";
    return trailing_slash ? "./" : ".";
  }
  if (trailing_slash) folded += '/';
  return absolute ? "/" + folded : folded;
}

std::string join(std::span<const std::string> parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  if (joined.empty()) return ".";
  return normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
  std::string resolved;
  bool absolute = false;
  // From the last part back, each one in front of what is resolved so far, until a part is
  // absolute; the working directory comes in front when none was.
  for (std::size_t i = parts.size() + 1; i-- > 0 && !absolute;) {
    std::string_view part = i > 0 ? std::string_view(parts[i - 1]) : cwd;
    if (part.empty()) continue;
    resolved = std::string(part) + "/" + resolved;
    absolute = is_absolute(part);
  }
  std::string folded = fold_segments(resolved, absolute ? AboveRoot::No : AboveRoot::Yes);
  if (absolute) return "/" + folded;
  return folded.empty() ? "." : folded;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  bool has_root = is_absolute(path);
  // The slash in front of the last segment; trailing slashes belong to that segment. Index
  // 0 is never looked at: a leading slash is the root, not a separator.
  std::size_t end = std::string_view::npos;
  bool in_trailing_slashes = true;
  for (std::size_t i = path.size() - 1; i >= 1; --i) {
    if (path[i] == '/') {
      if (!in_trailing_slashes) {
        end = i;
        break;
      }
    } else {
      in_trailing_slashes = false;
    }
  }
  if (end == std::string_view::npos) return has_root ? "/" : ".";
  // "//x" keeps both slashes: POSIX leaves the meaning of a leading "//" to the system.
  if (has_root && end == 1) return "//";
  return std::string(path.substr(0, end));
}

std::string extname(std::string_view path) {
  auto [begin, end] = last_segment(path);
  std::string_view segment = path.substr(begin, end - begin);
  std::size_t dot = segment.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || segment == "..") return "";
  return std::string(segment.substr(dot));
}

std::string basename(std::string_view path, std::optional<std::string_view> suffix) {
  if (suffix && !suffix->empty() && *suffix == path) return "";
  auto [begin, end] = last_segment(path);
  std::string_view segment = path.substr(begin, end - begin);
  // NOTE: Node keeps the trailing slashes when a suffix is longer than the last segment
  // ("a/b//" less "x/b" gives "b//"); a base name never holds a slash here.
  if (suffix && !suffix->empty() && segment.size() > suffix->size() &&
      segment.ends_with(*suffix)) {
    segment.remove_suffix(suffix->size());
  }
  return std::string(segment);
}

} // namespace shell::posix_path
