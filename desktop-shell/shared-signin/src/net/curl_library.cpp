#include "net/curl_library.h"

#include <dlfcn.h>

#include <optional>

namespace zelvo::signin::detail {

namespace {

// The soname of the ABI the headers describe.
constexpr const char* kLibraryName = "libcurl.so.4";

template <class Function>
bool resolve(void* library, const char* name, Function& out) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) return false;
  out = reinterpret_cast<Function>(symbol);
  return true;
}

std::optional<CurlLibrary> load_curl() {
  // Never closed: libcurl's global state and OpenSSL's stay for the rest of the process.
  void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  CurlLibrary f{};
  CURLcode (*global_init)(long) = nullptr;
  const bool resolved =
      resolve(library, "curl_global_init", global_init) &&
      resolve(library, "curl_easy_init", f.easy_init) &&
      resolve(library, "curl_easy_duphandle", f.easy_duphandle) &&
      resolve(library, "curl_easy_cleanup", f.easy_cleanup) &&
      resolve(library, "curl_easy_setopt", f.easy_setopt) &&
      resolve(library, "curl_easy_getinfo", f.easy_getinfo) &&
      resolve(library, "curl_multi_init", f.multi_init) &&
      resolve(library, "curl_multi_cleanup", f.multi_cleanup) &&
      resolve(library, "curl_multi_add_handle", f.multi_add_handle) &&
      resolve(library, "curl_multi_remove_handle", f.multi_remove_handle) &&
      resolve(library, "curl_multi_perform", f.multi_perform) &&
      resolve(library, "curl_multi_poll", f.multi_poll) &&
      resolve(library, "curl_multi_info_read", f.multi_info_read) &&
      resolve(library, "curl_slist_append", f.slist_append) &&
      resolve(library, "curl_slist_free_all", f.slist_free_all);
  if (!resolved) {
    ::dlclose(library);
    return std::nullopt;
  }
  // Explicitly, once: libcurl's implicit global init from curl_easy_init is not thread-safe.
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::nullopt;
  return f;
}

} // namespace

const CurlLibrary* curl_library() {
  // Initialised once, thread-safely, by whichever exchange comes first.
  static const std::optional<CurlLibrary> library = load_curl();
  return library ? &*library : nullptr;
}

} // namespace zelvo::signin::detail
