// The backend's COM edges: handlers made from lambdas, and the environment
// options with the asset scheme's registration.
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/webview2/com.h"
#include "framework/webview2/environment_options.h"

namespace launcher::fw::webview2 {
namespace {

// The shared_ptr is moved into the lambda's capture and only a weak_ptr stays outside, so it
// expires only when the lambda is destroyed. Its expiry after the block shows that the handler
// destroys the lambda when its last ComPtr reference is released.
TEST(ComHandler, InvokeRunsTheLambdaAndTheLastReleaseFreesIt) {
  int calls = 0;
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  {
    auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        "test", [&calls, alive = std::move(alive)](HRESULT result, LPCWSTR json) -> HRESULT {
          EXPECT_EQ(result, S_OK);
          EXPECT_STREQ(json, L"42");
          ++calls;
          return S_FALSE;
        });
    // Invoke hands back whatever the lambda returns. S_FALSE is used so that the result cannot be
    // confused with the S_OK passed in.
    EXPECT_EQ(handler->Invoke(S_OK, L"42"), S_FALSE);
    EXPECT_EQ(calls, 1);

    // Its interface and IUnknown answer; another interface does not.
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(handler.As(&unknown), S_OK);
    ComPtr<ICoreWebView2WebMessageReceivedEventHandler> other;
    EXPECT_EQ(handler.As(&other), E_NOINTERFACE);
    // Both handler and unknown still hold references here, so the captured pointer must still be
    // alive.
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

// Two kinds of throw are checked, a std::exception and a plain int. The handler must turn both
// into E_FAIL instead of letting either cross the COM call.
TEST(ComHandler, AnExceptionStaysInsideAndAnswersFailure) {
  auto throws = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      "test", [](HRESULT, LPCWSTR) -> HRESULT { throw std::runtime_error("broken"); });
  EXPECT_EQ(throws->Invoke(S_OK, L""), E_FAIL);
  auto throws_anything =
      make_handler<ICoreWebView2ExecuteScriptCompletedHandler>("test", [](HRESULT, LPCWSTR) -> HRESULT { throw 7; });
  EXPECT_EQ(throws_anything->Invoke(S_OK, L""), E_FAIL);
}

TEST(ComTexts, Utf8AndUtf16RoundTrip) {
  // The UTF-8 bytes hold a two-byte, a three-byte and a four-byte sequence. The last one needs a
  // UTF-16 surrogate pair, so this round trip also covers pairs.
  const std::string text = "Brenvik \xC3\xA9\xE2\x82\xAC \xF0\x9F\x8E\xAE";  // é € and an emoji
  EXPECT_EQ(widen(text), std::wstring(L"Brenvik \u00E9\u20AC \U0001F3AE"));
  EXPECT_EQ(narrow(widen(text)), text);
  EXPECT_EQ(widen(""), L"");
}

TEST(EnvironmentOptions, RegisterTheAssetSchemeWithAHostAsASecureOriginOfItsOwn) {
  const auto options =
      make_environment_options(L"--lang=en", L"156.0.4314.35", SchemeSettings{L"brenvik", L"brenvik://localhost"});
  // Made with one reference, the caller's.
  EXPECT_EQ(options->AddRef(), 2u);
  EXPECT_EQ(options->Release(), 1u);
  CoString arguments, version;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(arguments.out()), S_OK);
  EXPECT_EQ(arguments.utf8(), "--lang=en");
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(version.out()), S_OK);
  EXPECT_EQ(version.utf8(), "156.0.4314.35");

  ComPtr<ICoreWebView2EnvironmentOptions4> schemes;
  ASSERT_EQ(options.As(&schemes), S_OK);
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** list = nullptr;
  // The caller owns both the array and each element's reference. The test frees the array with
  // CoTaskMemFree and adopts the element.
  ASSERT_EQ(schemes->GetCustomSchemeRegistrations(&count, &list), S_OK);
  ASSERT_EQ(count, 1u);
  const auto scheme = adopt(list[0]);
  // Only the array's memory is freed here. The reference it carried now belongs to scheme.
  CoTaskMemFree(list);
  EXPECT_EQ(scheme->AddRef(), 3u);  // the options' own, the list's (adopted here), and this one
  EXPECT_EQ(scheme->Release(), 2u);

  CoString name;
  ASSERT_EQ(scheme->get_SchemeName(name.out()), S_OK);
  EXPECT_EQ(name.utf8(), "brenvik");
  BOOL secure = FALSE, authority = FALSE;
  // The HRESULTs are not checked. Both flags start at FALSE, so a failing getter still fails the
  // expectations below.
  scheme->get_TreatAsSecure(&secure);
  scheme->get_HasAuthorityComponent(&authority);
  EXPECT_TRUE(secure);
  EXPECT_TRUE(authority);
  UINT32 origins = 0;
  LPWSTR* allowed = nullptr;
  ASSERT_EQ(scheme->GetAllowedOrigins(&origins, &allowed), S_OK);
  ASSERT_EQ(origins, 1u);
  EXPECT_STREQ(allowed[0], L"brenvik://localhost");
  // Each origin string and the array holding it are separate CoTaskMem allocations, so both are
  // freed.
  CoTaskMemFree(allowed[0]);
  CoTaskMemFree(allowed);

  // Both interfaces are one object.
  ComPtr<ICoreWebView2EnvironmentOptions> back;
  ASSERT_EQ(schemes.As(&back), S_OK);
  EXPECT_EQ(back.Get(), options.Get());
}

// ComPtr::As asks QueryInterface with __uuidof. If the compiler's ids differed from the SDK's IID
// constants, the handlers' and options' QueryInterface would refuse the SDK's own queries.
TEST(ComIds, TheCompilersInterfaceIdsAreTheSdks) {
  EXPECT_TRUE(__uuidof(ICoreWebView2) == IID_ICoreWebView2);
  EXPECT_TRUE(__uuidof(ICoreWebView2EnvironmentOptions4) == IID_ICoreWebView2EnvironmentOptions4);
  EXPECT_TRUE(__uuidof(ICoreWebView2CustomSchemeRegistration) == IID_ICoreWebView2CustomSchemeRegistration);
}

}  // namespace
}  // namespace launcher::fw::webview2
