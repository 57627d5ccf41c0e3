/*
 * Builds the options object handed to the WebView2 environment's creation: a COM object that
 * answers the environment-options interfaces from three stored strings and one scheme
 * registration. make_environment_options constructs EnvironmentOptions, whose constructor builds
 * the SchemeRegistration and keeps it in scheme_, and the Runtime then reads both through their
 * getters. Text getters copy the stored string out with co_copy. The three string setters replace
 * the stored text, and the remaining setters answer E_NOTIMPL. Arrays handed out are allocated
 * with CoTaskMemAlloc and belong to the caller afterwards.
 */
#include "framework/webview2/environment_options.h"

#include <utility>

namespace launcher::fw::webview2 {
namespace {

// One custom scheme as the Runtime reads it. Its name and its single allowed origin come from the
// settings given at construction. It always reports itself secure and as having an authority
// component, and none of this can be changed later.
class SchemeRegistration final : public ComObject<SchemeRegistration, ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit SchemeRegistration(SchemeSettings settings) : settings_(std::move(settings)) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return co_copy(settings_.name, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    if (!secure) return E_POINTER;
    *secure = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
  // Both out pointers are checked before anything is allocated, so a null either way gives
  // E_POINTER with nothing to free.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (!count || !origins) return E_POINTER;
    // A one-element array. If copying the origin fails, the array is freed here and *count and
    // *origins are left untouched, so the caller never receives half a list.
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
    if (!list) return E_OUTOFMEMORY;
    if (const HRESULT copied = co_copy(settings_.allowed_origin, &list[0]); FAILED(copied)) {
      CoTaskMemFree(list);
      return copied;
    }
    *count = 1;
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
    if (!has) return E_POINTER;
    *has = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }

 private:
  friend class ComObject<SchemeRegistration, ICoreWebView2CustomSchemeRegistration>;
  // Private, with ComObject as the only friend, so nothing but ComObject can delete the object.
  ~SchemeRegistration() = default;
  SchemeSettings settings_;
};

class EnvironmentOptions final
    : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  // The scheme registration is made once here and shared by every GetCustomSchemeRegistrations
  // call; language_ starts empty.
  EnvironmentOptions(std::wstring arguments, std::wstring version, SchemeSettings scheme)
      : arguments_(std::move(arguments)),
        version_(std::move(version)),
        scheme_(adopt<ICoreWebView2CustomSchemeRegistration>(new SchemeRegistration(std::move(scheme)))) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return co_copy(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // A null value clears the text instead of failing.
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return co_copy(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_copy(version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    version_ = value ? value : L"";
    return S_OK;
  }
  // Always FALSE; put_AllowSingleSignOnUsingOSPrimaryAccount refuses every change.
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** list) override {
    if (!count || !list) return E_POINTER;
    // The array is the caller's to free, and its single entry is the same registration object on
    // every call.
    auto* registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!registrations) return E_OUTOFMEMORY;
    registrations[0] = scheme_.Get();
    registrations[0]->AddRef();  // released by the caller
    *count = 1;
    *list = registrations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

 private:
  friend class ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4>;
  ~EnvironmentOptions() = default;
  std::wstring arguments_, version_, language_;
  ComPtr<ICoreWebView2CustomSchemeRegistration> scheme_;
};

}  // namespace

// The three values are taken by value and moved on into the object; adopt wraps the new object in
// the returned pointer.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring browser_arguments,
                                                                 std::wstring target_version, SchemeSettings scheme) {
  return adopt<ICoreWebView2EnvironmentOptions>(
      new EnvironmentOptions(std::move(browser_arguments), std::move(target_version), std::move(scheme)));
}

}  // namespace launcher::fw::webview2
