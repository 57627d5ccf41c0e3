#pragma once
// Small holders for the GTK backend's edges: GObject references that are
// released on every path, and callbacks from GTK/WebKit that never let a C++
// exception unwind through the toolkit's C frames.
#include <glib-object.h>

#include <cstdio>
#include <exception>
#include <memory>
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

// A boxed std::function for a GLib callback's user data, freed by GLib's
// destroy notify.
template <class Fn>
gpointer box(Fn fn) {
  return new Fn(std::move(fn));
}
template <class Fn>
void unbox(gpointer data) {
  delete static_cast<Fn*>(data);
}

}  // namespace launcher::fw::gtk
