#pragma once
// Helpers shared by the sign-in tests: temporary directories, environment overrides and
// child processes.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace zelvo::signin::testing {

using zelvo::testing::TempDir;

// Sets or removes environment variables for the lifetime of the guard.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard();
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct ProcessResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs `argv` to its end, with `extra_env` ("NAME=value") added to this process's
// environment ("NAME" alone removes NAME), and collects both output streams.
[[nodiscard]] ProcessResult run_process(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& extra_env = {},
                                        const std::string& input = {});

// The same, running the file `program` with `argv` as its argument vector (argv[0] included).
[[nodiscard]] ProcessResult run_program(const std::string& program,
                                        const std::vector<std::string>& argv,
                                        const std::vector<std::string>& extra_env = {},
                                        const std::string& input = {});

// Locks the "login" collection of the session's Secret Service with its Lock method, as a
// screen locker does; the store then has to prompt before it gives out a secret again.
void lock_login_collection();

// How many items the shared entry's two attributes name, unlocked and locked, as the Secret
// Service's SearchItems method answers.
struct EntryItems {
  int unlocked = 0;
  int locked = 0;
  bool operator==(const EntryItems&) const = default;
};
[[nodiscard]] EntryItems search_entry_items();

[[nodiscard]] std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

} // namespace zelvo::signin::testing
