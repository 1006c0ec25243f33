#pragma once
// The secure-store entry that holds the shared record, in the user's Secret Service store.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shared_signin/shared_record.h"

namespace zelvo::signin {

// Names the entry. Stored as the item attributes "service" and "username", which is where
// the maker's other applications look for it.
struct Vault {
  std::string service;
  std::string account;

  bool operator==(const Vault&) const = default;
};

[[nodiscard]] Vault shared_vault();

// How long the Secret Service has to answer one call (an unlock prompt included). A call left
// unanswered counts as a failure of the store; the operations here run on the GUI thread too.
inline constexpr auto kStoreCallTimeout = std::chrono::seconds(5);

// An open handle of one entry: a connection to the Secret Service plus the attributes that name
// the entry. Opening neither reads nor changes the secret.
class VaultEntry {
 public:
  struct State;
  explicit VaultEntry(std::unique_ptr<State> state);
  VaultEntry(VaultEntry&&) noexcept;
  VaultEntry& operator=(VaultEntry&&) noexcept;
  ~VaultEntry();

  // The secret text; none when the entry does not exist; a failure text otherwise, also when
  // a matching item stays locked.
  [[nodiscard]] base::Result<std::optional<std::string>> read_secret() const;
  // Sets the secret, creating the entry when it is missing.
  [[nodiscard]] base::Status<> write_secret(std::string_view text) const;
  // Removes every matching item; true when one existed. Fails, removing nothing, when one
  // stays locked, and fails when one is still there afterwards.
  [[nodiscard]] base::Result<bool> remove() const;

 private:
  std::unique_ptr<State> state_;
};

[[nodiscard]] base::Result<VaultEntry> vault_entry(const Vault& vault);

// A record, none (missing entry or a text that is not a valid record), or a failure text.
[[nodiscard]] base::Result<std::optional<SharedRecord>> read_shared_record(const Vault& vault);

[[nodiscard]] base::Status<> vault_store(const Vault& vault, std::string_view text);

// A missing entry counts as success.
[[nodiscard]] base::Status<> vault_delete(const Vault& vault);

} // namespace zelvo::signin
