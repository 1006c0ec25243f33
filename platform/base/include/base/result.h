#pragma once
// A small expected-like value: either a T or an E. g++ 12 has no std::expected.
#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure(E) -> Failure<E>;

inline Failure<std::string> fail(std::string text) { return {std::move(text)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G>>>
  Result(Failure<G> f) : v_(std::in_place_index<1>, E(std::move(f.error))) {}

  bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(v_); }
  const T& value() const& { assert(has_value()); return std::get<0>(v_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const E& error() const& { assert(!has_value()); return std::get<1>(v_); }
  E&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

  template <class U>
  T value_or(U&& fallback) const& { return has_value() ? value() : T(std::forward<U>(fallback)); }

  // The value itself, moved out.
  T release_value() && { assert(has_value()); return std::get<0>(std::move(v_)); }

  // The error, to hand on unchanged to a caller with another value type.
  Failure<E> failure() const& { return {error()}; }
  Failure<E> failure() && { return {std::move(*this).error()}; }

  // The next step on the value; a failure goes on as it is.
  template <class F>
  auto and_then(F&& next) && -> std::invoke_result_t<F, T&&> {
    if (!has_value()) return std::move(*this).failure();
    return std::forward<F>(next)(std::move(*this).value());
  }

 private:
  std::variant<T, E> v_;
};

// Success without a value.
struct Ok {
  bool operator==(const Ok&) const = default;
};

template <class E = std::string>
using Status = Result<Ok, E>;

// TRY(expr): the value of a Result expression, or return its failure from the enclosing
// function (not a coroutine). A statement expression (GNU C++, which g++ and clang both take).
#define TRY(...)                                                \
  ({                                                            \
    auto&& try_result_ = (__VA_ARGS__);                         \
    if (!try_result_) return std::move(try_result_).failure();  \
    std::move(try_result_).release_value();                     \
  })

} // namespace base
