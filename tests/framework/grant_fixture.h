#pragma once
// A grant shaped like the launcher's: every entry admits the local page in the window "main".
#include <initializer_list>
#include <string>

#include "app_context/app_context.h"

namespace launcher::fw::testing {

inline ctx::GrantedCommand main_window_entry() {
  return ctx::GrantedCommand{ctx::LocalOrigin{}, {"main"}, {}, std::nullopt};
}

inline ctx::CapabilityGrant grant_of(std::initializer_list<const char*> names) {
  ctx::CapabilityGrant grant;
  for (const char* name : names) grant.allowed[name].push_back(main_window_entry());
  return grant;
}

}  // namespace launcher::fw::testing
