#pragma once

#include <glib.h>

#include <initializer_list>

namespace pagora {

// Texts of the host's own dialogs follow the user's locale (the page's language is the page's).
inline bool arabicLocale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = g_getenv(var);
    if (v && *v) return g_str_has_prefix(v, "ar");
  }
  return false;
}

inline const char* text(const char* en, const char* ar) {
  return arabicLocale() ? ar : en;
}

}  // namespace pagora
