#pragma once
// The WebView2 backend's COM edges: the SDK's header, owned references, UTF-8 and
// UTF-16 texts, and completion or event handlers made from lambdas that never let
// a C++ exception through to the caller's frames.
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "framework/webview2/sdk.h"

namespace launcher::fw::webview2 {

using Microsoft::WRL::ComPtr;

// Takes over raw's one reference. MinGW-w64's ComPtr::Attach adds a reference of its
// own (the WRL original takes the caller's), which would keep every object alive.
template <class T>
ComPtr<T> adopt(T* raw) {
  ComPtr<T> owner;
  *owner.GetAddressOf() = raw;
  return owner;
}

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// Owns a text the callee allocated with CoTaskMemAlloc.
class CoString {
 public:
  CoString() = default;
  CoString(const CoString&) = delete;
  CoString& operator=(const CoString&) = delete;
  ~CoString() { CoTaskMemFree(text_); }
  LPWSTR* out() { return &text_; }
  std::string utf8() const { return text_ ? narrow(text_) : std::string(); }

 private:
  LPWSTR text_ = nullptr;
};

// A copy of text in memory the caller frees with CoTaskMemFree (the form COM getters answer).
HRESULT co_copy(std::wstring_view text, LPWSTR* out);

// Runs body and answers its HRESULT; a failure is written to standard error and answers E_FAIL.
template <class Body>
HRESULT guarded(const char* where, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", where, error.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unknown error\n", where);
  }
  return E_FAIL;
}

// IUnknown for an object made here: one reference count for all of Interfaces, the first
// of which also answers IUnknown. Object is the class that derives from it (deleted as
// such when the last reference goes); it starts with one reference, which adopt takes.
template <class Object, class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == __uuidof(First)) {
      *object = static_cast<First*>(this);
    } else {
      (void)((iid == __uuidof(Rest) && (*object = static_cast<Rest*>(this), true)) || ...);
    }
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete static_cast<Object*>(this);
    return left;
  }

 private:
  std::atomic<ULONG> count_{1};
};

namespace detail {
template <class Method>
struct InvokeOf;
template <class Interface, class... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
  // One handler object: its reference count, and the lambda its Invoke runs.
  template <class Fn>
  class Handler final : public ComObject<Handler<Fn>, Interface> {
   public:
    Handler(const char* where, Fn fn) : where_(where), fn_(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
      return guarded(where_, [&] { return fn_(args...); });
    }

   private:
    friend class ComObject<Handler<Fn>, Interface>;
    ~Handler() = default;
    const char* where_;
    Fn fn_;
  };
};
}  // namespace detail

// A handler of the COM interface Interface (one Invoke method) that runs fn, which
// answers an HRESULT. The caller holds the one reference it starts with.
template <class Interface, class Fn>
ComPtr<Interface> make_handler(const char* where, Fn fn) {
  using Handler = typename detail::InvokeOf<decltype(&Interface::Invoke)>::template Handler<Fn>;
  return adopt<Interface>(new Handler(where, std::move(fn)));
}

// The text of an HRESULT: the system's message, and the code.
std::string hresult_text(HRESULT result);

}  // namespace launcher::fw::webview2
