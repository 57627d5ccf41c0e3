// WebView2.h includes "EventToken.h"; MinGW-w64 spells the header in lower case,
// which a case-sensitive build machine does not find by the other spelling.
#include <eventtoken.h>
