// The HTTP stack is loaded by the first exchange, not by making a client: a start that sends
// nothing must not pay for libcurl and its TLS stack.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shared_signin/net/signin_client.h"

namespace {

using zelvo::signin::SigninClient;

bool libcurl_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libcurl") != std::string::npos) return true;
  }
  return false;
}

TEST(SigninClientStart, MakingClientsLoadsNoHttpLibrary) {
  // This binary does not link libcurl; only the client can bring it in.
  ASSERT_FALSE(libcurl_mapped());
  std::vector<SigninClient> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(zelvo::signin::signin_client());
  SigninClient moved = std::move(clients.back());
  EXPECT_FALSE(libcurl_mapped());

  // Built once by whichever thread asks first; every thread sees the sign-in settings.
  std::vector<const SigninClient::Settings*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] { seen[t] = &moved.settings(); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const SigninClient::Settings* settings : seen) {
    ASSERT_EQ(settings, seen.front());
  }
  EXPECT_EQ(seen.front()->connect_timeout, std::chrono::seconds(4));
  EXPECT_EQ(seen.front()->request_timeout, std::chrono::seconds(8));
  EXPECT_EQ(seen.front()->user_agent, std::string("ZelvoDesktop-Signin/0.1.0"));
  EXPECT_TRUE(libcurl_mapped());
  // A second client builds on the library already loaded.
  EXPECT_EQ(clients.front().settings().request_timeout, std::chrono::seconds(8));
}

} // namespace
