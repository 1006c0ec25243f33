#include "shared_signin/vault.h"

#include <libsecret/secret.h>

#include <chrono>
#include <functional>

#include "base/utf8.h"
#include "glib_ref/gobject.h"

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
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct ContextUnref {
  void operator()(GMainContext* c) const { g_main_context_unref(c); }
};
struct SourceDestroy {
  void operator()(GSource* s) const {
    g_source_destroy(s);
    g_source_unref(s);
  }
};

using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ServicePtr = glib_ref::GObjectPtr<SecretService>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;
using AnswerPtr = glib_ref::GObjectPtr<GAsyncResult>;
using CancellablePtr = glib_ref::GObjectPtr<GCancellable>;
using ContextPtr = std::unique_ptr<GMainContext, ContextUnref>;
using SourcePtr = std::unique_ptr<GSource, SourceDestroy>;

constexpr const char* kNoAnswerText = "the Secret Service did not answer in time";
constexpr const char* kLockedText = "the secure-store entry is locked";

std::string error_text(const GError* error, const char* fallback) {
  return error != nullptr && error->message != nullptr ? error->message : fallback;
}

// Starts one asynchronous call of the Secret Service client with the given cancellable and
// completion callback.
using StartCall = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

void keep_answer(GObject*, GAsyncResult* result, gpointer answer) {
  *static_cast<AnswerPtr*>(answer) = AnswerPtr::ref_sink(result);
}

gboolean mark_timed_out(gpointer timed_out) {
  *static_cast<bool*>(timed_out) = true;
  return G_SOURCE_REMOVE;
}

// Runs one call to its answer on the entry's own main context, as the client's blocking calls
// do, but gives up after kStoreCallTimeout: a store that never answers must not hold the
// thread (the GUI thread among them). A call that still waits after its cancellation is left
// behind: its answer would land on this context, which nobody runs again.
AnswerPtr run_bounded(GMainContext* context, const StartCall& start) {
  auto cancellable = CancellablePtr::take(g_cancellable_new());
  AnswerPtr answer;
  bool timed_out = false;

  g_main_context_push_thread_default(context);
  SourcePtr timer(g_timeout_source_new(static_cast<guint>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kStoreCallTimeout).count())));
  g_source_set_callback(timer.get(), mark_timed_out, &timed_out, nullptr);
  g_source_attach(timer.get(), context);

  start(cancellable.get(), keep_answer, &answer);
  while (!answer && !timed_out) {
    g_main_context_iteration(context, TRUE);
  }
  if (!answer) {
    g_cancellable_cancel(cancellable.get());
    while (!answer && g_main_context_iteration(context, FALSE)) {
    }
  }
  timer.reset();
  g_main_context_pop_thread_default(context);
  return answer;
}

base::Result<ServicePtr> connect_service(GMainContext* context) {
  AnswerPtr answer =
      run_bounded(context, [](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
        secret_service_get(SECRET_SERVICE_NONE, c, done, data);
      });
  if (!answer) {
    return base::fail(kNoAnswerText);
  }
  g_autoptr(GError) error = nullptr;
  auto service = ServicePtr::take(secret_service_get_finish(answer.get(), &error));
  if (!service) {
    return base::fail(error_text(error, "cannot reach the Secret Service"));
  }
  return service;
}

// Every item that the two attributes name, locked ones included; `flags` may add more of the
// search's options.
base::Result<ItemListPtr> find_items(GMainContext* context, SecretService* service,
                                     GHashTable* attributes, SecretSearchFlags flags) {
  const auto all = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags);
  AnswerPtr answer =
      run_bounded(context, [&](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
        secret_service_search(service, entry_schema(), attributes, all, c, done, data);
      });
  if (!answer) {
    return base::fail(kNoAnswerText);
  }
  g_autoptr(GError) error = nullptr;
  ItemListPtr items(secret_service_search_finish(service, answer.get(), &error));
  if (error != nullptr) {
    return base::fail(error_text(error, "cannot search the secure store"));
  }
  return items;
}

bool any_locked(const GList* items) {
  for (const GList* at = items; at != nullptr; at = at->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(at->data))) {
      return true;
    }
  }
  return false;
}

// The entry's items after asking the store to unlock the locked ones, which may show its
// prompt. One that stays locked is a failure: a locked entry is not a missing one. The
// unlocking search runs only when a match is locked: asked for at once, the client sends the
// store an unlock call even when nothing matches.
base::Result<ItemListPtr> find_unlocked_items(GMainContext* context, SecretService* service,
                                              GHashTable* attributes, SecretSearchFlags flags) {
  ItemListPtr items = TRY(find_items(context, service, attributes, flags));
  if (!any_locked(items.get())) {
    return items;
  }
  items = TRY(find_items(context, service, attributes,
                         static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | flags)));
  if (any_locked(items.get())) {
    return base::fail(kLockedText);
  }
  return items;
}

base::Status<> set_item_secret(GMainContext* context, SecretItem* item, SecretValue* value) {
  AnswerPtr answer =
      run_bounded(context, [&](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
        secret_item_set_secret(item, value, c, done, data);
      });
  if (!answer) {
    return base::fail(kNoAnswerText);
  }
  g_autoptr(GError) error = nullptr;
  if (!secret_item_set_secret_finish(item, answer.get(), &error)) {
    return base::fail(error_text(error, "cannot write the secure-store entry"));
  }
  return base::Ok{};
}

base::Status<> create_item(GMainContext* context, SecretService* service, GHashTable* attributes,
                           SecretValue* value) {
  AnswerPtr answer =
      run_bounded(context, [&](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
        secret_service_store(service, entry_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                             kItemLabel, value, c, done, data);
      });
  if (!answer) {
    return base::fail(kNoAnswerText);
  }
  g_autoptr(GError) error = nullptr;
  if (!secret_service_store_finish(service, answer.get(), &error)) {
    return base::fail(error_text(error, "cannot create the secure-store entry"));
  }
  return base::Ok{};
}

base::Status<> delete_item(GMainContext* context, SecretItem* item) {
  AnswerPtr answer =
      run_bounded(context, [&](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
        secret_item_delete(item, c, done, data);
      });
  if (!answer) {
    return base::fail(kNoAnswerText);
  }
  g_autoptr(GError) error = nullptr;
  if (!secret_item_delete_finish(item, answer.get(), &error)) {
    return base::fail(error_text(error, "cannot delete the secure-store entry"));
  }
  return base::Ok{};
}

} // namespace

// The entry's objects live on a main context of their own. Dropping a client object queues its
// clean-up onto the context it was made on, so the context is run once more after them.
struct VaultEntry::State {
  ContextPtr context{g_main_context_new()};
  ServicePtr service;
  HashTablePtr attributes;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    service.reset();
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
  }
};

VaultEntry::VaultEntry(std::unique_ptr<State> state) : state_(std::move(state)) {}
VaultEntry::VaultEntry(VaultEntry&&) noexcept = default;
VaultEntry& VaultEntry::operator=(VaultEntry&&) noexcept = default;
VaultEntry::~VaultEntry() = default;

Vault shared_vault() { return Vault{"ir.zelvo.desktop.signin", "shared"}; }

base::Result<VaultEntry> vault_entry(const Vault& vault) {
  auto state = std::make_unique<VaultEntry::State>();
  state->service = TRY(connect_service(state->context.get()));
  state->attributes.reset(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(state->attributes.get(), g_strdup("service"),
                      g_strdup(vault.service.c_str()));
  g_hash_table_insert(state->attributes.get(), g_strdup("username"),
                      g_strdup(vault.account.c_str()));
  return VaultEntry(std::move(state));
}

base::Result<std::optional<std::string>> VaultEntry::read_secret() const {
  const ItemListPtr items =
      TRY(find_unlocked_items(state_->context.get(), state_->service.get(),
                              state_->attributes.get(), SECRET_SEARCH_LOAD_SECRETS));
  if (!items) {
    return std::optional<std::string>();
  }
  ValuePtr value(secret_item_get_secret(static_cast<SecretItem*>(items->data)));
  if (!value) {
    return base::fail("cannot read the secure-store entry");
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  if (!base::is_valid_utf8(text)) {
    return base::fail("the secure-store entry does not hold UTF-8 text");
  }
  return std::optional<std::string>(std::move(text));
}

base::Status<> VaultEntry::write_secret(std::string_view text) const {
  ValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
  // Replace the secret of the entry that exists, so that the pair keeps naming one item.
  const ItemListPtr items = TRY(find_unlocked_items(state_->context.get(), state_->service.get(),
                                                    state_->attributes.get(), SECRET_SEARCH_NONE));
  if (items) {
    return set_item_secret(state_->context.get(), static_cast<SecretItem*>(items->data),
                           value.get());
  }
  return create_item(state_->context.get(), state_->service.get(), state_->attributes.get(),
                     value.get());
}

base::Result<bool> VaultEntry::remove() const {
  // Nothing is deleted unless every match can be: a locked one fails the whole removal.
  const ItemListPtr items = TRY(find_unlocked_items(state_->context.get(), state_->service.get(),
                                                    state_->attributes.get(), SECRET_SEARCH_NONE));
  for (GList* at = items.get(); at != nullptr; at = at->next) {
    TRY(delete_item(state_->context.get(), static_cast<SecretItem*>(at->data)));
  }
  // A store may answer a deletion without carrying it out (a dismissed prompt): look again.
  const ItemListPtr left = TRY(find_items(state_->context.get(), state_->service.get(),
                                          state_->attributes.get(), SECRET_SEARCH_NONE));
  if (left) {
    return base::fail("the secure-store entry is still there after its deletion");
  }
  return items != nullptr;
}

base::Result<std::optional<SharedRecord>> read_shared_record(const Vault& vault) {
  const VaultEntry entry = TRY(vault_entry(vault));
  const std::optional<std::string> text = TRY(entry.read_secret());
  if (!text) {
    return std::optional<SharedRecord>();
  }
  return parse_shared_record(*text);
}

base::Status<> vault_store(const Vault& vault, std::string_view text) {
  return vault_entry(vault).and_then([text](VaultEntry entry) { return entry.write_secret(text); });
}

base::Status<> vault_delete(const Vault& vault) {
  const VaultEntry entry = TRY(vault_entry(vault));
  TRY(entry.remove());
  return base::Ok{};
}

} // namespace zelvo::signin
