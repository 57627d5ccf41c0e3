#pragma once
// Small holders for the GTK backend's edges: GLib references and strings that
// are released on every path, boxed callbacks that GLib frees with their
// connection, and callbacks from GTK/WebKit that never let a C++ exception
// unwind through the toolkit's C frames.
#include <glib-object.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace launcher::fw::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

// Owns one reference of a GObject.
template <class T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

struct GFreeDelete {
  void operator()(gpointer memory) const { g_free(memory); }
};

// Owns a string or block that GLib allocated.
using GCharRef = std::unique_ptr<gchar, GFreeDelete>;

struct GErrorDelete {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};

// Owns the error a GLib call reported through its GError** argument.
class ErrorSlot {
 public:
  GError** out() { return &error_; }
  // The error's text, "unknown error" when the call set none; the error is freed.
  std::string take() {
    std::unique_ptr<GError, GErrorDelete> owned(std::exchange(error_, nullptr));
    return owned ? owned->message : "unknown error";
  }
  ~ErrorSlot() { GErrorDelete{}(error_); }
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;

 private:
  GError* error_ = nullptr;
};

// Runs body; a failure is written to standard error and handed to on_failure
// (which must not throw), so the toolkit's frames above see a plain return.
template <class Body, class OnFailure>
void guarded(const char* where, Body&& body, OnFailure&& on_failure) noexcept {
  const auto report = [&](const char* what) noexcept {
    std::fprintf(stderr, "%s: %s\n", where, what);
    try {
      on_failure(what);
    } catch (...) {
      std::fprintf(stderr, "%s: its failure could not be reported\n", where);
    }
  };
  try {
    std::forward<Body>(body)();
  } catch (const std::exception& error) {
    report(error.what());
  } catch (...) {
    report("unknown error");
  }
}

template <class Body>
void guarded(const char* where, Body&& body) noexcept {
  guarded(where, std::forward<Body>(body), [](const char*) {});
}

// A boxed callable for a GLib callback's user data, freed by GLib's destroy notify.
template <class Fn>
gpointer box(Fn fn) {
  return new Fn(std::move(fn));
}
template <class Fn>
void unbox(gpointer data) {
  delete static_cast<Fn*>(data);
}

// Connects handler to instance's signal with fn boxed as its user data; GLib
// frees fn when the connection ends (the instance is finalised or disconnected).
template <class Fn>
gulong connect_boxed(gpointer instance, const char* signal, GCallback handler, Fn fn) {
  return g_signal_connect_data(
      instance, signal, handler, box(std::move(fn)), [](gpointer data, GClosure*) { unbox<Fn>(data); },
      GConnectFlags{});
}

}  // namespace launcher::fw::gtk
