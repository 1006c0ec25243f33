// The client and the sign-out when the service is unreachable or slower than the limits. The
// sandbox runs no stand-in here; some cases start their own slow server on port 443.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "shared_signin/net/signin_client.h"
#include "shared_signin/sign_out.h"
#include "shared_signin/signout_marker.h"
#include "standin.h"
#include "test_support.h"
#include "zelvo/build_config.h"

namespace zelvo::signin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Without the variable the bare name is used, which is then looked up in the working directory.
std::string sandbox_file(const char* name) {
  const char* dir = std::getenv("ZELVO_E2E_DIR");
  return dir != nullptr ? std::string(dir) + "/" + name : std::string(name);
}

// The server's "ready" line is read before the server is handed out, so a test does not mistake a
// server that is still starting for an unreachable one. Callers keep the pointer in a variable for
// the whole exchange, as it owns the process.
std::unique_ptr<testing::BackgroundProcess> slow_service(
    const char* mode, const std::string& cert = sandbox_file("server.crt"),
    const std::string& key = sandbox_file("server.key")) {
  const char* python = std::getenv("ZELVO_E2E_PYTHON");
  auto server = std::make_unique<testing::BackgroundProcess>(std::vector<std::string>{
      python != nullptr ? python : "python3", ZELVO_SLOW_SERVICE, cert, key, mode});
  EXPECT_EQ(server->first_line(), "ready");
  return server;
}

// An empty optional means success, so one comparison can check for a certain error or for none.
template <class T>
std::optional<NetError> error_of(const base::Result<T, NetError>& r) {
  return r ? std::nullopt : std::optional<NetError>(r.error());
}

TEST(SigninClientOffline, UnreachableServiceIsOfflineAtOnce) {
  const SigninClient client = signin_client();
  const auto start = Clock::now();
  EXPECT_EQ(error_of(issue_ticket(client, "access")), NetError::Offline);
  EXPECT_EQ(error_of(client_session(client, "ticket")), NetError::Offline);
  EXPECT_EQ(error_of(refresh_session(client, "refresh")), NetError::Offline);
  logout_session(client, "refresh");
  // Four calls in less than 2 s stay below even one 4 s connect timeout, so each must fail on the
  // refused connection and not by waiting.
  EXPECT_LT(Clock::now() - start, 2s);
}

// The certificate is checked: the same answer behind a certificate that the system does not
// trust (self-signed, for the right host name) is Offline.
TEST(SigninClientOffline, CertificateTheSystemDoesNotTrustIsOffline) {
  testing::TempDir dir;
  const std::string self_cert = (dir.path() / "self.crt").string();
  const std::string self_key = (dir.path() / "self.key").string();
  const std::string host = build::kServiceHost;
  // The host name is also given as subjectAltName, where TLS clients look for it. That leaves the
  // unknown issuer as the only reason to reject the certificate.
  const auto made = testing::run_process(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
       "-nodes", "-days", "2", "-subj", "/CN=" + host, "-addext", "subjectAltName=DNS:" + host,
       "-keyout", self_key, "-out", self_cert});
  ASSERT_EQ(made.exit_code, 0) << made.err;

  // The trusted row is the control: the same server mode must succeed with it, which ties the
  // second row's error to the certificate alone.
  const struct {
    const char* what;
    std::string cert, key;
    std::optional<NetError> error;
  } cases[] = {
      {"trusted", sandbox_file("server.crt"), sandbox_file("server.key"), std::nullopt},
      {"self-signed", self_cert, self_key, NetError::Offline},
  };
  for (const auto& c : cases) {
    auto server = slow_service("answer", c.cert, c.key);
    EXPECT_EQ(error_of(issue_ticket(signin_client(), "access")), c.error) << c.what;
  }
}

// The upper bound of 5.5 s lies below the 8 s request limit, so it must be the connect limit that
// ends the attempt.
TEST(SigninClientOffline, ConnectingLongerThanFourSecondsIsOffline) {
  auto server = slow_service("hang");
  const SigninClient client = signin_client();
  const auto start = Clock::now();
  EXPECT_EQ(error_of(refresh_session(client, "refresh")), NetError::Offline);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 4s);
  EXPECT_LT(took, 5500ms);
}

// Once a response has begun, running out of time is BadResponse and no longer Offline. The 8 s
// lower bound shows that the body gets its full limit.
TEST(SigninClientOffline, BodySlowerThanTheLimitIsBadResponse) {
  auto server = slow_service("trickle");
  const SigninClient client = signin_client();
  const auto start = Clock::now();
  EXPECT_EQ(error_of(issue_ticket(client, "access")), NetError::BadResponse);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 8s);
  EXPECT_LT(took, 9500ms);
}

TEST(SigninClientOffline, HeadAndBodyHaveALimitEach) {
  // 5 s to the head and 5 s more to the body: 10 s in all, but each phase within 8 s.
  auto server = slow_service("split");
  const SigninClient client = signin_client();
  const auto start = Clock::now();
  auto ticket = issue_ticket(client, "access");
  const auto took = Clock::now() - start;
  ASSERT_TRUE(ticket);
  EXPECT_EQ(*ticket, "0123456789abcdef");
  // A single 8 s limit over the whole exchange would have cut it off before the ticket arrived.
  EXPECT_GE(took, 10s);
}

// The service cannot be told, yet the local part must be complete: the record is deleted, the
// marker is written and the lock is released.
TEST(SignOutOffline, ValidRecordAndUnreachableServiceStillSignsOut) {
  testing::TempDir dir;
  SigninStore store = signin_store_for(dir.path() / "signin");
  auto record = new_shared_record("user-1", "refresh-token-0001");
  ASSERT_TRUE(vault_store(store.vault, shared_record_json(*record)));

  auto outcome = sign_out(store);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome);
  // The result has two layers: the read itself must succeed, and the optional inside it must be
  // empty.
  EXPECT_FALSE(read_shared_record(store)->has_value());
  // A missing marker reads as 0, so a value above 0 proves that one was written.
  EXPECT_GT(read_signed_out_at(store.dir), 0);
  EXPECT_FALSE(std::filesystem::exists(store.dir / "device.lock"));
}

} // namespace
} // namespace zelvo::signin
