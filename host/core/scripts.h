#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pagora {

// The scripts the host injects into every application page before the page's own: the command
// channel (window.__PAGORA_HOST__), events (window.__PAGORA_EVENTS__) and the link rule.
struct InjectedScripts {
  std::vector<std::string> sources;
  std::vector<std::string> hashes;  // 'sha256-…' of each source, for the page's script-src
};

InjectedScripts makeInjectedScripts(std::string_view token, std::string_view label);

// A value drawn at random for this process (hex), authenticating the page's command requests.
std::string randomToken();

// Constant-time comparison of two tokens.
bool tokensEqual(std::string_view a, std::string_view b);

}  // namespace pagora
