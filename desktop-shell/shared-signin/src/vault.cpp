#include "vault.h"

#include <libsecret/secret.h>

#include "utf8_text.h"

namespace zelvo::signin {

namespace {

// Matches items by the two attributes alone, whoever wrote them: another application may
// store the entry under another schema name.
const SecretSchema* entry_schema() {
  static const SecretSchema schema = {
      "ir.zelvo.desktop.SharedSignin",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

constexpr const char* kItemLabel = "Zelvo shared sign-in";

struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

std::string error_text(const GError* error, const char* fallback) {
  return error != nullptr && error->message != nullptr ? error->message : fallback;
}

} // namespace

struct VaultEntry::State {
  ServicePtr service;
  HashTablePtr attributes;
};

VaultEntry::VaultEntry(std::unique_ptr<State> state) : state_(std::move(state)) {}
VaultEntry::VaultEntry(VaultEntry&&) noexcept = default;
VaultEntry& VaultEntry::operator=(VaultEntry&&) noexcept = default;
VaultEntry::~VaultEntry() = default;

Vault shared_vault() { return Vault{"ir.zelvo.desktop.signin", "shared"}; }

base::Result<VaultEntry> vault_entry(const Vault& vault) {
  g_autoptr(GError) error = nullptr;
  ServicePtr service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
  if (!service) {
    return base::fail(error_text(error, "cannot reach the Secret Service"));
  }
  HashTablePtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(vault.service.c_str()));
  g_hash_table_insert(attributes.get(), g_strdup("username"), g_strdup(vault.account.c_str()));
  return VaultEntry(std::make_unique<VaultEntry::State>(VaultEntry::State{std::move(service), std::move(attributes)}));
}

base::Result<std::optional<std::string>> VaultEntry::read_secret() const {
  g_autoptr(GError) error = nullptr;
  ValuePtr value(secret_service_lookup_sync(state_->service.get(), entry_schema(),
                                            state_->attributes.get(), nullptr, &error));
  if (error != nullptr) {
    return base::fail(error_text(error, "cannot read the secure-store entry"));
  }
  if (!value) {
    return std::optional<std::string>();
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  if (!is_valid_utf8(text)) {
    return base::fail("the secure-store entry does not hold UTF-8 text");
  }
  return std::optional<std::string>(std::move(text));
}

base::Status<> VaultEntry::write_secret(std::string_view text) const {
  g_autoptr(GError) error = nullptr;
  ValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));

  // Replace the secret of the entry that exists, so that the pair keeps naming one item.
  ItemListPtr found(secret_service_search_sync(state_->service.get(), entry_schema(),
                                               state_->attributes.get(), SECRET_SEARCH_UNLOCK,
                                               nullptr, &error));
  if (error != nullptr) {
    return base::fail(error_text(error, "cannot search the secure store"));
  }
  if (found) {
    auto* item = static_cast<SecretItem*>(found->data);
    if (!secret_item_set_secret_sync(item, value.get(), nullptr, &error)) {
      return base::fail(error_text(error, "cannot write the secure-store entry"));
    }
    return base::Ok{};
  }
  if (!secret_service_store_sync(state_->service.get(), entry_schema(), state_->attributes.get(),
                                 SECRET_COLLECTION_DEFAULT, kItemLabel, value.get(), nullptr,
                                 &error)) {
    return base::fail(error_text(error, "cannot create the secure-store entry"));
  }
  return base::Ok{};
}

base::Result<bool> VaultEntry::remove() const {
  g_autoptr(GError) error = nullptr;
  const gboolean removed = secret_service_clear_sync(state_->service.get(), entry_schema(),
                                                     state_->attributes.get(), nullptr, &error);
  if (error != nullptr) {
    return base::fail(error_text(error, "cannot delete the secure-store entry"));
  }
  return removed != FALSE;
}

base::Result<std::optional<SharedRecord>> read_shared_record(const Vault& vault) {
  auto entry = vault_entry(vault);
  if (!entry) {
    return base::fail(std::move(entry).error());
  }
  auto text = entry->read_secret();
  if (!text) {
    return base::fail(std::move(text).error());
  }
  if (!text->has_value()) {
    return std::optional<SharedRecord>();
  }
  return parse_shared_record(**text);
}

base::Status<> vault_store(const Vault& vault, std::string_view text) {
  auto entry = vault_entry(vault);
  if (!entry) {
    return base::fail(std::move(entry).error());
  }
  return entry->write_secret(text);
}

base::Status<> vault_delete(const Vault& vault) {
  auto entry = vault_entry(vault);
  if (!entry) {
    return base::fail(std::move(entry).error());
  }
  auto removed = entry->remove();
  if (!removed) {
    return base::fail(std::move(removed).error());
  }
  return base::Ok{};
}

} // namespace zelvo::signin
