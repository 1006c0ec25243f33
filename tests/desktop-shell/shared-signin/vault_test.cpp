// The secure-store entry against a real Secret Service (gnome-keyring in a private session).
#include <gtest/gtest.h>

#include "shared_signin/shared_record.h"
#include "shared_signin/vault.h"
#include "test_support.h"

namespace zelvo::signin {
namespace {

using testing::run_process;

// Name and value alternate, the form in which secret-tool takes attributes on its command line.
// The tests reach the entry on two paths, through shared_vault() and through this list, so both
// must hold the same pair or the cross-checks would look at different items.
const std::vector<std::string> kEntryAttributes = {"service", "ir.zelvo.desktop.signin",
                                                   "username", "shared"};

std::vector<std::string> secret_tool(std::string verb, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {"secret-tool", std::move(verb)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.insert(argv.end(), kEntryAttributes.begin(), kEntryAttributes.end());
  return argv;
}

// What `secret-tool lookup` finds under the two attributes; none when nothing is there.
std::optional<std::string> lookup_with_secret_tool() {
  auto result = run_process(secret_tool("lookup"));
  // An empty secret still exits with 0 and comes back as "", so it stays distinct from no item.
  if (result.exit_code != 0) {
    return std::nullopt;
  }
  return result.out;
}

int count_items() {
  // Without --all, secret-tool prints just the first match and a duplicate would go unseen.
  auto result = run_process(secret_tool("search", {"--all"}));
  int items = 0;
  // The leading newline ties the match to the start of a line, so the same words inside a line are
  // not counted.
  for (size_t at = result.out.find("\nlabel = "); at != std::string::npos;
       at = result.out.find("\nlabel = ", at + 1)) {
    ++items;
  }
  // A label at the very start of the output has no newline before it, so the loop misses it:
  // "label = a\nlabel = b" gives one in the loop and one here, 2 in all.
  if (result.out.starts_with("label = ")) {
    ++items;
  }
  return items;
}

// The secret goes in on standard input, where secret-tool store reads it. ASSERT_EQ needs a
// function returning void, and on failure it leaves this helper but not the test that called it.
void store_with_secret_tool(const std::string& secret, std::vector<std::string> attributes) {
  std::vector<std::string> argv = {"secret-tool", "store", "--label=another application"};
  argv.insert(argv.end(), attributes.begin(), attributes.end());
  auto result = run_process(argv, {}, secret);
  ASSERT_EQ(result.exit_code, 0) << result.err;
}

// EXPECT_TRUE stands here because the ASSERT macros cannot be used in a function that returns a
// value.
SharedRecord record(const std::string& user, const std::string& token) {
  auto r = new_shared_record(user, token);
  EXPECT_TRUE(r);
  return *r;
}

TEST(Vault, SharedVaultNamesTheEntry) {
  EXPECT_EQ(shared_vault(), (Vault{"ir.zelvo.desktop.signin", "shared"}));
}

TEST(Vault, StoreReadReplaceDelete) {
  const Vault vault = shared_vault();
  // The result has two layers: the outer one tells whether the store could be read, the inner one
  // whether it held a record. The test needs a store without the entry at its start.
  auto missing = read_shared_record(vault);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->has_value());

  const SharedRecord first = record("user-1", "first-refresh-token-0001");
  const std::string first_text = shared_record_json(first);
  ASSERT_TRUE(vault_store(vault, first_text));
  auto read_back = read_shared_record(vault);
  ASSERT_TRUE(read_back) << read_back.error();
  EXPECT_EQ(*read_back, first);
  EXPECT_EQ(lookup_with_secret_tool(), first_text);

  const SharedRecord second = record("user-2", "second-refresh-token-0002");
  ASSERT_TRUE(vault_store(vault, shared_record_json(second)));
  EXPECT_EQ(*read_shared_record(vault), second);
  // A store that added an item instead of replacing the first would make this 2.
  EXPECT_EQ(count_items(), 1);
  EXPECT_EQ(lookup_with_secret_tool(), shared_record_json(second));

  ASSERT_TRUE(vault_delete(vault));
  EXPECT_FALSE(read_shared_record(vault)->has_value());
  EXPECT_EQ(lookup_with_secret_tool(), std::nullopt);
  EXPECT_EQ(count_items(), 0);

  auto again = vault_delete(vault);  // a missing entry counts as success
  EXPECT_TRUE(again) << again.error();
}

TEST(Vault, DamagedTextReadsAsNoRecordAndStays) {
  const Vault vault = shared_vault();
  // The cases are an empty text, text that is not JSON, a version other than 1, a five-character
  // token, and an array in place of an object.
  const std::string damaged[] = {
      "",
      "not json",
      "{\"v\":2,\"user_id\":\"u1\",\"refresh_token\":\"abcdefghijklmnop\",\"updated_at\":1}",
      "{\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"short\",\"updated_at\":1}",
      "[1,\"u1\",\"abcdefghijklmnop\"]",
  };
  for (const auto& text : damaged) {
    // vault_store takes any of these texts as they are; the record's form matters only on reading.
    // Each round replaces the text of the round before.
    ASSERT_TRUE(vault_store(vault, text));
    auto outcome = read_shared_record(vault);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_FALSE(outcome->has_value()) << text;
    EXPECT_EQ(lookup_with_secret_tool(), text) << "the reader never changes the entry";
  }
}

TEST(Vault, FindsAndReplacesTheItemOfAnotherApplication) {
  const Vault vault = shared_vault();
  const SharedRecord theirs = record("their-user", "their-refresh-token-01");
  std::vector<std::string> attributes = kEntryAttributes;
  // The item carries the same two attributes but a foreign label, so the read below must find it
  // by attributes alone.
  store_with_secret_tool(shared_record_json(theirs), attributes);
  EXPECT_EQ(*read_shared_record(vault), theirs);

  const SharedRecord ours = record("our-user", "our-refresh-token-0001");
  ASSERT_TRUE(vault_store(vault, shared_record_json(ours)));
  EXPECT_EQ(count_items(), 1) << "the pair keeps naming one item";
  EXPECT_EQ(lookup_with_secret_tool(), shared_record_json(ours));
}

TEST(Vault, OtherAccountsAndServicesAreNotTheEntry) {
  const Vault vault = shared_vault();
  const std::string text = shared_record_json(record("u1", "abcdefghijklmnop"));
  // Each of the two items differs from the entry in one attribute, so a search that compared only
  // the service or only the username would find one of them.
  store_with_secret_tool(text, {"service", "ir.zelvo.desktop.signin", "username", "other"});
  store_with_secret_tool(text, {"service", "another.service", "username", "shared"});
  EXPECT_FALSE(read_shared_record(vault)->has_value());
  ASSERT_TRUE(vault_delete(vault));
  auto other = run_process(
      {"secret-tool", "lookup", "service", "ir.zelvo.desktop.signin", "username", "other"});
  EXPECT_EQ(other.out, text) << "deleting the entry leaves other accounts alone";
}

TEST(Vault, SecretThatIsNotUtf8IsAFailureNotAMissingEntry) {
  std::vector<std::string> attributes = kEntryAttributes;
  // The byte 0xFF never occurs in UTF-8. The item exists, so reading it as "no record" would hide
  // it from the caller.
  store_with_secret_tool("abc\xFF", attributes);
  auto outcome = read_shared_record(shared_vault());
  ASSERT_FALSE(outcome);
  EXPECT_FALSE(outcome.error().empty());
  // Deleting does not depend on the secret being readable.
  EXPECT_TRUE(vault_delete(shared_vault()));
}

// With the collection locked and no prompter to unlock it, the entry is neither read as
// missing nor deleted nor shadowed by a new item elsewhere.
TEST(Vault, LockedEntryIsAFailureAndStays) {
  const Vault vault = shared_vault();
  const std::string text = shared_record_json(record("user-1", "locked-refresh-token-01"));
  ASSERT_TRUE(vault_store(vault, text));
  testing::lock_login_collection();
  // Zero unlocked and one locked item shows that the lock took hold; without it the failures
  // expected below would prove nothing.
  ASSERT_EQ(testing::search_entry_items(), (testing::EntryItems{0, 1}));

  auto read = read_shared_record(vault);
  ASSERT_FALSE(read) << "a locked entry read as " << (read->has_value() ? "a record" : "none");
  EXPECT_FALSE(read.error().empty());

  auto deleted = vault_delete(vault);
  ASSERT_FALSE(deleted);
  EXPECT_FALSE(deleted.error().empty());

  auto stored = vault_store(vault, shared_record_json(record("user-2", "other-refresh-token-2")));
  ASSERT_FALSE(stored);
  EXPECT_FALSE(stored.error().empty());

  // A deletion would give {0, 0}, and a new item in an unlocked collection {1, 1}.
  EXPECT_EQ(testing::search_entry_items(), (testing::EntryItems{0, 1}));
}

// The counterpart of the locked entry: the locked item here shares only the username. Items can be
// searched by attributes while locked, so absence is known without unlocking, and both reading and
// deleting succeed.
TEST(Vault, LockedCollectionWithoutTheEntryIsStillNoRecord) {
  std::vector<std::string> attributes = {"service", "another.service", "username", "shared"};
  store_with_secret_tool("another secret", attributes);
  testing::lock_login_collection();
  auto read = read_shared_record(shared_vault());
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->has_value());
  EXPECT_TRUE(vault_delete(shared_vault()));
}

} // namespace
} // namespace zelvo::signin
