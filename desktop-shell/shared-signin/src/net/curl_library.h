#pragma once
// libcurl, loaded and initialised on the first exchange instead of at start: most runs make
// no request, and the library with its TLS stack (a dozen more shared libraries and OpenSSL's
// configuration) costs start-up time and memory. Private to the client.
#include <curl/curl.h>

namespace zelvo::signin::detail {

// The entry points the client uses. The variadic ones take what their libcurl namesakes take.
struct CurlLibrary {
  CURL* (*easy_init)();
  CURL* (*easy_duphandle)(CURL*);
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// The process's libcurl, loaded and globally initialised by the first call (from any thread)
// and kept to the end of the process; nullptr when it cannot be loaded or initialised.
[[nodiscard]] const CurlLibrary* curl_library();

} // namespace zelvo::signin::detail
