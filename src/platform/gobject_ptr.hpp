// Owning handles for GLib, GObject and WebKit values.
#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>
#include <webkit2/webkit2.h>

namespace twinsift::platform {

/// Holds one reference to a GObject and drops it when destroyed. Main thread for GTK/WebKit
/// objects.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  /// Takes over a reference the caller owns (a "transfer full" result).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  /// Adds a reference of its own.
  static GObjectPtr ref(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GObjectPtr(object);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
  }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};
/// A string that GLib allocated.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GStrvDeleter {
  void operator()(char** strings) const { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<char*, GStrvDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

/// A reply slot of a script message; it is a boxed type with its own reference count (not a
/// GObject). Main thread.
struct ScriptReplyDeleter {
  void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyDeleter>;

/// The `T` kept on `object` under `key`, made on first use and freed with the object: state of
/// ours that lives exactly as long as a window or a view. Main thread.
template <typename T>
T& attached_to(GObject* object, const char* key) {
  auto* value = static_cast<T*>(g_object_get_data(object, key));
  if (value == nullptr) {
    value = new T();
    g_object_set_data_full(object, key, value, [](gpointer data) { delete static_cast<T*>(data); });
  }
  return *value;
}

}  // namespace twinsift::platform
