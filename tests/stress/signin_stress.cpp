// A process of the sign-in stress tests. It uses the sign-in library as the program does and
// reports what it saw as one JSON line on standard output; the exit status is 1 when it saw
// two holders at once, a record that did not read back, or a lock file left behind.
//
//   signin_stress hold DIR ROUNDS WITNESS_DIR
//     ROUNDS times: take the device lock; while holding it, create WITNESS_DIR/holder
//     exclusively (finding it there means a second holder), add one to WITNESS_DIR/count by a
//     slow read-modify-write (a lost update means a second holder), store a fresh shared record
//     and read it back; then release.
//   signin_stress signout DIR ROUNDS
//     ROUNDS times: sign_out with a fresh store for DIR, as the forget commands do.
//   signin_stress stale-race DIR TRIALS THREADS
//     TRIALS times: plant a lock file 21 s old, then let THREADS threads take the lock at the
//     same moment, each trying once (a zero timeout: the stale file is broken whatever the
//     timeout); each holder witnesses itself as above. Counts trials with two holders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shared_signin/device_lock.h"
#include "shared_signin/shared_record.h"
#include "shared_signin/sign_out.h"
#include "shared_signin/signin_store.h"
#include "shared_signin/vault.h"

namespace fs = std::filesystem;
using namespace zelvo::signin;

namespace {

constexpr auto kHoldTimeout = std::chrono::seconds(60);

// Exclusive creation of the witness file: false when someone else holds the lock as well.
bool enter(const fs::path& witness) {
  const int fd = ::open(witness.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

long read_count(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  long n = 0;
  if (std::fscanf(f, "%ld", &n) != 1) n = 0;
  std::fclose(f);
  return n;
}

void write_count(const fs::path& path, long n) {
  const fs::path next = path.string() + ".next";
  std::FILE* f = std::fopen(next.c_str(), "w");
  if (!f) return;
  std::fprintf(f, "%ld\n", n);
  std::fclose(f);
  fs::rename(next, path);
}

int hold(const fs::path& dir, int rounds, const fs::path& witnesses) {
  const fs::path witness = witnesses / "holder";
  const fs::path count = witnesses / "count";
  int taken = 0, busy = 0, doubles = 0, lost_records = 0, store_failures = 0;
  for (int round = 0; round < rounds; ++round) {
    auto lock = acquire_device_lock(dir, kHoldTimeout);
    if (!lock) {
      ++busy;
      continue;
    }
    ++taken;
    const bool alone = enter(witness);
    if (!alone) ++doubles;
    const long before = read_count(count);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    write_count(count, before + 1);

    const std::string token =
        "stress-" + std::to_string(::getpid()) + "-" + std::to_string(round) + "-0123456789";
    auto record = new_shared_record("stress_user", token);
    if (!record || !vault_store(shared_vault(), shared_record_json(*record))) {
      ++store_failures;
    } else {
      auto back = read_shared_record(shared_vault());
      if (!back || !*back || **back != *record) ++lost_records;
    }
    if (alone) ::unlink(witness.c_str());
    release_device_lock(*lock);
  }
  std::printf("{\"taken\":%d,\"busy\":%d,\"doubles\":%d,\"lost_records\":%d,"
              "\"store_failures\":%d}\n",
              taken, busy, doubles, lost_records, store_failures);
  return doubles == 0 && lost_records == 0 ? 0 : 1;
}

int signout(const fs::path& dir, int rounds) {
  int removed = 0, no_record = 0, busy = 0, no_vault = 0;
  for (int round = 0; round < rounds; ++round) {
    auto outcome = sign_out(signin_store_for(dir));
    if (outcome) {
      ++(*outcome ? removed : no_record);
    } else if (outcome.error() == SignOutError::Busy) {
      ++busy;
    } else {
      ++no_vault;
    }
  }
  std::printf("{\"removed\":%d,\"no_record\":%d,\"busy\":%d,\"no_vault\":%d}\n", removed,
              no_record, busy, no_vault);
  return 0;
}

void plant_stale_lock(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path path = dir / "device.lock";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
  timespec old{};
  clock_gettime(CLOCK_REALTIME, &old);
  old.tv_sec -= 21;
  const timespec times[2] = {old, old};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

int stale_race(const fs::path& dir, int trials, int threads) {
  const fs::path witness = dir.parent_path() / (dir.filename().string() + ".holder");
  std::atomic<int> holders_now{0};
  std::atomic<int> doubles_this_trial{0};
  int double_trials = 0, takings = 0, busy = 0;
  std::atomic<int> taken_total{0}, busy_total{0};
  std::barrier start(threads + 1), done(threads + 1);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int trial = 0; trial < trials; ++trial) {
        start.arrive_and_wait();
        auto lock = acquire_device_lock(dir, std::chrono::nanoseconds(0));
        if (lock) {
          ++taken_total;
          if (holders_now.fetch_add(1) > 0 || !enter(witness)) ++doubles_this_trial;
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          holders_now.fetch_sub(1);
          ::unlink(witness.c_str());
          release_device_lock(*lock);
        } else {
          ++busy_total;
        }
        done.arrive_and_wait();
      }
    });
  }
  for (int trial = 0; trial < trials; ++trial) {
    plant_stale_lock(dir);
    doubles_this_trial = 0;
    start.arrive_and_wait();
    done.arrive_and_wait();
    if (doubles_this_trial > 0) ++double_trials;
  }
  for (auto& t : pool) t.join();
  takings = taken_total;
  busy = busy_total;
  const bool lock_left = fs::exists(dir / "device.lock");
  std::printf("{\"trials\":%d,\"threads\":%d,\"takings\":%d,\"busy\":%d,\"double_trials\":%d,"
              "\"lock_left\":%s}\n",
              trials, threads, takings, busy, double_trials, lock_left ? "true" : "false");
  return double_trials == 0 && !lock_left ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold" && argc == 5) return hold(argv[2], std::atoi(argv[3]), argv[4]);
  if (mode == "signout" && argc == 4) return signout(argv[2], std::atoi(argv[3]));
  if (mode == "stale-race" && argc == 5) {
    return stale_race(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  std::fputs("usage: signin_stress hold DIR ROUNDS WITNESS_DIR | signout DIR ROUNDS |"
             " stale-race DIR TRIALS THREADS\n", stderr);
  return 64;
}
