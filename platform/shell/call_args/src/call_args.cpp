#include "shell_call_args/call_args.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace shell::detail {

std::string arg_error(std::string_view command, std::string_view name, std::string_view what) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(command) +
         "`: " + std::string(what);
}

namespace {

std::string body_error(std::string_view command, std::string_view what) {
  return "invalid args for command `" + std::string(command) + "`: " + std::string(what);
}

// ---- Lone surrogates -----------------------------------------------------------------------

std::optional<unsigned> hex4(const std::vector<std::uint8_t>& text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    int digit = g_ascii_xdigit_value(static_cast<char>(text[i]));
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

bool is_high(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The offsets of the \uXXXX escapes (at the backslash) inside strings that stand for half a
// surrogate pair. Pages cut texts by UTF-16 units, and JSON.stringify writes such a half as
// an escape that the reader would refuse.
std::vector<std::size_t> lone_surrogate_escapes(const std::vector<std::uint8_t>& text) {
  std::vector<std::size_t> lone;
  bool in_string = false;
  std::optional<std::size_t> open_high;  // a high half just before, waiting for its low one
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    std::optional<unsigned> unit;
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'u') unit = hex4(text, i + 2);
    if (open_high && !(unit && is_low(*unit))) lone.push_back(*std::exchange(open_high, {}));
    if (unit) {
      if (is_high(*unit)) open_high = i;
      else if (is_low(*unit) && !std::exchange(open_high, {})) lone.push_back(i);
      else open_high.reset();
      i += 5;
    } else if (c == '\\') {
      ++i;  // the escaped character, a quote among them
    } else if (c == '"') {
      in_string = false;
    }
  }
  if (open_high) lone.push_back(*open_high);
  return lone;
}

// ---- Building, within the limits -----------------------------------------------------------

enum class Refusal { None, Invalid, TooDeep, TooWide, TooMany };

// Builds the value as nlohmann's own reader would, with each object's keys hashed so that an
// object of n members costs O(n), and refuses a body beyond the limits as soon as it gets there.
class BoundedBuilder {
 public:
  using Sax = nlohmann::json_sax<Json>;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& k) {
    Open& object = open_.back();
    if (++object.members > kMaxObjectMembers) return refuse(Refusal::TooWide);
    object.key = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return refuse(Refusal::Invalid);
  }

  Refusal refusal() const { return refusal_; }
  Json take() { return std::move(root_); }

 private:
  struct Open {
    Json* value;
    std::size_t members = 0;
    std::string key;
    std::unordered_map<std::string, std::size_t> index;  // key -> place in the object
  };

  bool refuse(Refusal why) {
    if (refusal_ == Refusal::None) refusal_ = why;
    return false;
  }

  // Places `v` in the open array or object, or as the root; the place it took.
  Json* place(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Open& parent = open_.back();
    if (parent.value->is_array()) {
      auto& array = parent.value->get_ref<Json::array_t&>();
      array.push_back(std::move(v));
      return &array.back();
    }
    auto& object = parent.value->get_ref<Json::object_t&>();
    auto [it, added] = parent.index.try_emplace(std::move(parent.key), object.size());
    if (!added) {
      Json& slot = (object.begin() + static_cast<std::ptrdiff_t>(it->second))->second;
      slot = std::move(v);
      return &slot;
    }
    object.emplace_back(it->first, std::move(v));
    return &object.back().second;
  }

  bool counted() {
    if (++values_ > kMaxBodyValues) return refuse(Refusal::TooMany);
    return true;
  }

  bool put(Json v) {
    if (!counted()) return false;
    place(std::move(v));
    return true;
  }

  // A parent's element stays where it is while it is open: nothing is added after it.
  bool open(Json v) {
    if (!counted()) return false;
    if (open_.size() >= static_cast<std::size_t>(kMaxBodyDepth)) return refuse(Refusal::TooDeep);
    open_.push_back(Open{place(std::move(v)), 0, {}, {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Open> open_;
  std::size_t values_ = 0;
  Refusal refusal_ = Refusal::None;
};

} // namespace

base::Result<Json> parse_json_body(const std::vector<std::uint8_t>& bytes,
                                   std::string_view command) {
  if (bytes.empty()) return Json::object();
  // Copying and writing a value recurse once per level, so depth is bounded as well: a payload
  // nested a hundred thousand deep would overflow the thread's stack later on.
  std::vector<std::uint8_t> patched;
  const std::vector<std::uint8_t>* text = &bytes;
  if (auto lone = lone_surrogate_escapes(bytes); !lone.empty()) {
    static constexpr std::string_view kReplacement = "\\uFFFD";  // as long as the escape
    patched = bytes;
    for (std::size_t at : lone) std::copy(kReplacement.begin(), kReplacement.end(), patched.begin() + at);
    text = &patched;
  }
  BoundedBuilder builder;
  bool ok = Json::sax_parse(text->begin(), text->end(), &builder, Json::input_format_t::json, true);
  Refusal why = ok ? Refusal::None : builder.refusal();
  if (!ok && why == Refusal::None) why = Refusal::Invalid;
  switch (why) {
    case Refusal::None: return builder.take();
    case Refusal::TooDeep: return base::fail(body_error(command, "the body is nested too deeply"));
    case Refusal::TooWide:
      return base::fail(body_error(command, "the body has an object of more than " +
                                                std::to_string(kMaxObjectMembers) + " members"));
    case Refusal::TooMany:
      return base::fail(body_error(command, "the body has more than " +
                                                std::to_string(kMaxBodyValues) + " values"));
    case Refusal::Invalid: break;
  }
  return base::fail(body_error(command, "the body is not valid JSON"));
}

base::Result<const Json*> lookup_arg(std::string_view command, const Body& body,
                                     std::string_view name) {
  const Json* json = std::get_if<Json>(&body);
  if (!json) return base::fail(arg_error(command, name, "the arguments are raw bytes"));
  if (!json->is_object()) {
    return base::fail(arg_error(command, name, "the arguments are not a JSON object"));
  }
  auto it = json->find(std::string(name));
  if (it == json->end() || it->is_null()) return static_cast<const Json*>(nullptr);
  return &*it;
}

base::Result<std::optional<std::string>> lookup_text(std::string_view command, const Body& body,
                                                     std::string_view name) {
  const Json* value = TRY(lookup_arg(command, body, name));
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return base::fail(arg_error(command, name, "expected a string"));
  return std::optional<std::string>(value->get_ref<const std::string&>());
}

base::Result<std::optional<double>> lookup_number(std::string_view command, const Body& body,
                                                  std::string_view name) {
  const Json* value = TRY(lookup_arg(command, body, name));
  if (!value) return std::optional<double>();
  if (!value->is_number()) return base::fail(arg_error(command, name, "expected a number"));
  return std::optional<double>(value->get<double>());
}

base::Result<std::optional<std::uint64_t>> lookup_uint(std::string_view command,
                                                       const Body& body, std::string_view name) {
  const Json* v = TRY(lookup_arg(command, body, name));
  if (!v) return std::optional<std::uint64_t>();
  auto wrong = [&] {
    return base::fail(arg_error(command, name, "expected a non-negative integer"));
  };
  if (v->is_number_unsigned()) return std::optional<std::uint64_t>(v->get<std::uint64_t>());
  if (v->is_number_integer()) {
    auto n = v->get<std::int64_t>();
    if (n < 0) return wrong();
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(n));
  }
  if (v->is_number_float()) {
    // Pages write integers such as 5.0 as 5, but other writers may not.
    double d = v->get<double>();
    if (d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d) {
      return std::optional<std::uint64_t>(static_cast<std::uint64_t>(d));
    }
  }
  return wrong();
}

} // namespace shell::detail
