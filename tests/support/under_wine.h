#pragma once
// Whether a Windows test program runs under Wine, for the few checks of what only Windows does.
#if defined(_WIN32)
#include <windows.h>
#endif

namespace launcher::testing_support {

inline bool under_wine() {
#if defined(_WIN32)
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace launcher::testing_support
