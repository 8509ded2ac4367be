#pragma once

#include <string>
#include <vector>

#include "assets.h"
#include "scripts.h"

namespace pagora {

// Everything materialised before the event loop starts: the asset table, the security policy and
// the channel's token. Built once on the configuration thread, read-only afterwards.
struct Config {
  AssetTable assets{compiledAssets()};
  std::vector<PolicyDirective> directives = compiledDirectives();
  std::vector<PageHashes> pageHashes = compiledPageHashes();
  std::string token = randomToken();
};

}  // namespace pagora
