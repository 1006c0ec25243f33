#pragma once
// A static HTTP server on 127.0.0.1 (python3's http.server) serving one directory.
#include <filesystem>
#include <sys/types.h>

namespace shelltest {

class HttpServer {
 public:
  explicit HttpServer(const std::filesystem::path& directory);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }  // 0 when the server did not start

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

} // namespace shelltest
