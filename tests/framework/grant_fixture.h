#pragma once
// A grant shaped like the launcher's: every entry admits the local page in the window "main".
#include <initializer_list>
#include <string>

#include "framework/capability_grant.h"

namespace launcher::fw::testing {

inline GrantedCommand main_window_entry() { return GrantedCommand{LocalOrigin{}, {"main"}, {}, std::nullopt}; }

inline CapabilityGrant grant_of(std::initializer_list<const char*> names) {
  CapabilityGrant grant;
  for (const char* name : names) grant.allowed[name].push_back(main_window_entry());
  return grant;
}

}  // namespace launcher::fw::testing
