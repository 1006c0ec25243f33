#pragma once
// Ownership helpers for GObjects and signal handlers.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace glib_ref {

// Owns one reference to a GObject. Either way in, a floating reference ends up sunk, so a
// freshly made widget or user script is owned here and not by whoever it is added to later.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over the caller's reference, sinking it when it is floating: for what a
  // constructor or a "transfer full" call handed over.
  static GObjectPtr take(T* object) {
    GObjectPtr p;
    if (object) {
      if (g_object_is_floating(object)) g_object_ref_sink(object);
      p.object_ = object;
    }
    return p;
  }
  // g_object_ref_sink: sinks a floating reference and owns it, else adds a reference of its
  // own to a borrowed object.
  static GObjectPtr ref_sink(T* object) {
    GObjectPtr p;
    if (object) p.object_ = static_cast<T*>(g_object_ref_sink(object));
    return p;
  }
  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Connects a signal to a plain callback whose user data is a heap copy of `data`; GLib frees
// that copy (destroy-notify) when the handler is disconnected or the instance finalised.
template <class Data>
gulong connect_owned(gpointer instance, const char* signal, GCallback callback, Data data,
                     GConnectFlags flags = GConnectFlags(0)) {
  return g_signal_connect_data(
      instance, signal, callback, new Data(std::move(data)),
      [](gpointer p, GClosure*) { delete static_cast<Data*>(p); }, flags);
}

} // namespace glib_ref
