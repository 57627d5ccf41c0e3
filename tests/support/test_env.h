#pragma once
// Setting and removing environment variables of the test process on every system.
#include <cstdlib>

namespace test_support {

// Sets name to value; nullptr removes it. On Windows a name stands for both of its spellings.
inline void set_env(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value != nullptr ? value : "");  // the empty value removes the variable
#else
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

}  // namespace test_support
